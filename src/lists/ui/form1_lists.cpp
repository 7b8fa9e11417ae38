// List handlers of the window: the generator, the auto-mode refresh, the grabber and the registry file.
#include "app/form1.h"

void TForm1::initLists() {}
void TForm1::rad1Click() {}
void TForm1::shengcheng() {}
void TForm1::Button3Click() {}
void TForm1::Button4Click() {}
void TForm1::zhuaTimer() {}
void TForm1::Button10Click() {}
void TForm1::Web1DocumentComplete() {}
void TForm1::Web1NewWindow2() {}
