#pragma once

#include "status/runnerstatus.h"

#include <QByteArray>

// The runner's figures in the Prometheus text exposition format (version 0.0.4). Interfaces of the same site and
// engine are one series: their counters are added up, and the quota and last success are the newest reported.
QByteArray prometheusMetrics(const RunnerStatus &status);

inline constexpr char PrometheusContentType[] = "text/plain; version=0.0.4; charset=utf-8";
