#pragma once

#include <QDate>
#include <QDateTime>

#include <functional>

// Time as the program sees it. Tests replace today's date and shrink timer intervals; the program itself
// never calls the setters.
namespace Clock {
QDateTime now();
QDate today();
// Milliseconds on the steady clock.
qint64 ticks();
// A timer interval as it is armed: the interval times the scale, at least 1 ms when the interval is positive.
int scaled(int ms);

void setNow(std::function<QDateTime()> now); // an empty function restores the real clock
void setTimerScale(double scale);
double timerScale();
} // namespace Clock
