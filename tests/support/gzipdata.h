#pragma once

#include <string>
#include <zlib.h>

// The data as one gzip stream, as a site serves a ".gz" file; empty if zlib cannot start. level is zlib's.
std::string gzipData(const std::string &data, int level = Z_BEST_COMPRESSION);
