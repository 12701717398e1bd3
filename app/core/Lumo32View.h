#pragma once
// The spectrum view: one per view of the configuration, the class the main document template creates and the
// child frame recognises. It shows a plain page until its chart and trace set are added.
#include "ui/Document.h"

class CLumo32Doc;

class CLumo32View : public ui::CView {
    Q_OBJECT
  public:
    explicit CLumo32View(QWidget* parent = nullptr);
    CLumo32Doc* GetDocument() const;
    // Takes the view definition the document hands out next.
    void OnInitialUpdate() override;

    int m_ViewDefinition = 0;
};
