#pragma once
// The menus of Lumo32: the frame's own (no configuration open) and those of the document templates.
// Commands that other windows bring add their entries where their handlers are built.
#include "ProgramParts.h"
#include "ui/MenuResource.h"

void RegisterLumo32Menus(const SecondaryViewParts& secondaryViews);
// The main template's menu: 206 in the calibration edition, else 137 when a basis is set, else 129.
plat::UINT MainTemplateMenu(int calversion, const std::string& basis);
