#pragma once
// The installer's icon.
#include <QIcon>

QIcon VrnsetupIcon();
