#pragma once

#include <QString>

// The outside services the site tools name: the webmaster platform that lists the operator's sites, and the
// link-submission service that the generated interfaces push to.
namespace SitePlatform {
// The webmaster platform's host, a build setting (MORVELLO_PLATFORM_HOST).
QString host();
// Where the platform is reached: "https://" + host, or the local address a test set.
QString baseUrl();
// The "Host" header's value: the authority of baseUrl().
QString hostHeader();

// The host of the link-submission service that generated interface lines carry.
QString pushServiceHost();

// Tests point the platform at a local server ("https://127.0.0.1:port") and the generated interfaces at a local
// push service ("127.0.0.1:port"); an empty text restores the program's setting. The program never calls these.
void setBaseUrlForTesting(const QString &baseUrl);
void setPushServiceHostForTesting(const QString &host);
} // namespace SitePlatform
