#pragma once

// Every timer interval of the program, in milliseconds as the program runs them, named after the timer. The intervals
// marked "scaled" go through Clock::scaled when they are armed, so tests shorten them with Clock::setTimerScale;
// nothing else changes them.
namespace TimerInterval {
// The window
inline constexpr int HideAfterStartMs = 1000; // hides: the window goes to the tray after start
inline constexpr int LogTidyMs = 1000; // cuo: the run log's "-1" tidy-up
inline constexpr int DelayedCloseMs = 500; // closes: the close after a self-update

// The push run (scaled)
inline constexpr int PushSendWaitMs = 5000; // click, until the first Start step sets it from jian
inline constexpr int PushPauseMs = 3000; // deng, until its first firing sets it from jian
inline constexpr int PushDayCheckMs = 60000; // quanjuguaji
// The runner's wait after consecutive failures of one batch doubles from the pause up to this (scaled)
inline constexpr int PushBackOffMaxMs = 10 * 60 * 1000;
// The least time between two requests to one endpoint; never scaled, so no test setting makes a service hammered
inline constexpr int PushRequestFloorMs = 1000;

// The pause a service asks for with 429 (scaled): its Retry-After, at least a minute and at most an hour, or else
// the default
inline constexpr int IndexNowRetryAfterMaxMs = 60 * 60 * 1000;
inline constexpr int IndexNowRetryDefaultMs = 10 * 60 * 1000;
inline constexpr int TooManyRequestsMinMs = 60 * 1000;

// Alerts (scaled): how often waiting messages, retries and the daily summaries are looked at
inline constexpr int NotifyPollMs = 1000;

// The link grabber (scaled)
inline constexpr int GrabStepMs = 500; // zhua: the next page

// The remote configuration (scaled)
inline constexpr int ConfigStartMs = 1000; // timer_config, after start
inline constexpr int ConfigRetryMs = 5000; // timer_config, after a failed fetch
inline constexpr int UpdateStartMs = 1000; // timer_update
inline constexpr int DownloadStartMs = 5000; // down
} // namespace TimerInterval
