#include "TMemo.h"

TMemo::TMemo(QWidget* parent) : TControl(parent) {}
