/*
 * Gives each SPC test its own TDatrix client: SetUp registers the library in the test's home,
 * starts COM and only then creates the object, since creating it depends on both.
 */
#pragma once
// A fresh home with DatrixLib registered in it and COM initialised, as the program starts with it.
#include <gtest/gtest.h>

#include "TDatrixDispatch.h"
#include "TempHome.h"
#include "plat/Com.h"
#include "plat/Module.h"

class SpcFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::HMODULE lib = plat::LoadLibrary("DATRIXLIB.DLL");
        ASSERT_NE(lib, nullptr) << plat::LastLoadError();
        auto reg = plat::GetProc<plat::DllRegisterServerFn>(lib, "DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), plat::S_OK);
        plat::FreeLibrary(lib);
        ASSERT_EQ(plat::CoInitialize(nullptr), plat::S_OK);
        ASSERT_TRUE(datrix_->Create());
    }
    // The client must let go of its object while COM is still running, so it is reset before
    // CoUninitialize.
    void TearDown() override {
        datrix_.reset();
        plat::CoUninitialize();
    }
    std::string File(const std::string& name) const { return home_ / name; }

    plat::testing::TempHome home_;
    std::unique_ptr<CTDatrixDispatch> datrix_ = std::make_unique<CTDatrixDispatch>();
};
