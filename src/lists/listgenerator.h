#pragma once

#include <QString>

#include <atomic>
#include <optional>

// What one generation starts from: the texts of the generator page's rule, random length and count fields.
struct GeneratorRequest {
    QString rule;
    QString lengthText; // length of every random value
    QString countText; // index of the last URL: count + 1 URLs are made
};

// Expands the rule into the URLs 0 ... count, each line ended by CR LF (the last one too).
// Per URL, "{泛随机}", "{目录随机}" and "{文件随机}" each get a random text of their own (letters and digits),
// the same for every occurrence of that tag; then "{目录顺序}", "{文件顺序}" and "{泛顺序}" get the index.
// A count below 0 gives the empty text without reading the length. Nothing is returned when the count or the
// length is no integer, when abandon becomes true, or when the text is too large to hold.
std::optional<QString> generateList(const GeneratorRequest &request, const std::atomic<bool> *abandon = nullptr);
