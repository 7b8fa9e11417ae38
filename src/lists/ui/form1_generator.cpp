// The generator page: one generation per click of Button15, on a worker thread, shown in Memo3.
#include "app/form1.h"
#include "lists/ui/generatorruns.h"

#include <QLineEdit>

void TForm1::Button15Click()
{
    if (!m_generator) {
        m_generator = new GeneratorRuns(Memo3, this);
        m_generator->setObjectName(QStringLiteral("generatorRuns"));
    }
    // The fields are taken once, at the click; the worker reads no control.
    m_generator->start({ Edit2->text(), Edit11->text(), Edit5->text() });
}
