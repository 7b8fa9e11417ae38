#pragma once

// Waits ms milliseconds while the thread's events go on being handled (timer ticks, clicks, painting).
// Returns once the time is up, never early; at once for ms <= 0.
void PumpWait(int ms);
