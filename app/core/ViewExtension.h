#pragma once
// What the spectrum view hands to the analysis displays that live beside it: they register their commands
// on the view when it is made and follow its first and every later update.
#include <functional>
#include <memory>

class CLumo32View;

class CViewExtension {
  public:
    virtual ~CViewExtension() = default;
    virtual void OnFirstUpdate() = 0;
    virtual void OnViewUpdate() = 0;
};

// Set by the program before the first view is made; unset, a view has no analysis displays.
extern std::function<std::unique_ptr<CViewExtension>(CLumo32View&)> g_MakeViewExtension;
