#include "Lumo32View.h"

#include "Lumo32Doc.h"

CLumo32View::CLumo32View(QWidget* parent) : ui::CView(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

CLumo32Doc* CLumo32View::GetDocument() const {
    return static_cast<CLumo32Doc*>(ui::CView::GetDocument());
}

void CLumo32View::OnInitialUpdate() {
    if (auto* document = dynamic_cast<CLumo32Doc*>(ui::CView::GetDocument()))
        m_ViewDefinition = document->m_NextView;
    ui::CView::OnInitialUpdate();
}
