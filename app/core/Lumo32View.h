#pragma once
// The spectrum view: one per view of the configuration. Its chart and trace set live in their own files; this
// is the class the main document template and the child frame know it by.
#include "ui/Document.h"

class CLumo32Doc;

class CLumo32View : public ui::CView {
    Q_OBJECT
  public:
    explicit CLumo32View(QWidget* parent = nullptr);
    CLumo32Doc* GetDocument() const;
};
