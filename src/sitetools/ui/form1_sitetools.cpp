// Batch page handlers of the window: the site list fetch and the interface file generator.
#include "app/form1.h"

void TForm1::initSiteTools() {}
void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
