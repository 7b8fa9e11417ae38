#pragma once

// The status page and its script, served as they are; the script fetches the API and redraws in place.
extern const char StatusPageHtml[];
extern const char StatusPageScript[];
