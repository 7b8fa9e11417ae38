#include "pushbatch.h"

bool pushListExhausted(int last, int progress, bool lastSent, qsizetype listSize)
{
    if (progress > last || progress < 0 || progress >= listSize)
        return true;
    return progress == last && lastSent;
}

PushBatch choosePushBatch(int progress, int last, int perRequest)
{
    PushBatch batch;
    batch.first = progress;
    if (qint64(progress) + perRequest > last) {
        batch.count = last - progress + 1;
        batch.reachesLast = true;
    } else {
        batch.count = std::max(perRequest, 0);
    }
    return batch;
}

QString pushBatchText(const QStringList &list, const PushBatch &batch)
{
    QString text;
    const qsizetype end = std::min<qsizetype>(qint64(batch.first) + batch.count, list.size());
    for (qsizetype i = std::max(batch.first, 0); i < end; ++i) {
        if (!text.isEmpty())
            text += QLatin1String("\r\n");
        text += list.at(i);
    }
    return text;
}
