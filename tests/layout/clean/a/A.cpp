#include "a/A.h"
#include "ui_A.h"
#include "A.moc"
