// A shown form on an in-memory back-end for the control tests: controls are placed on it, mouse input
// goes through the form's dispatch, paints run on demand.
#pragma once

#include "platform/KSQ_Application.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_HeadlessBackend.h"

#include <gtest/gtest.h>

class TGuiFormTest : public ::testing::Test
{
protected:
    static constexpr int kFormWidth = 200;
    static constexpr int kFormHeight = 500;

    void SetUp() override
    {
        SetWindowBackend(&Backend);
        Form = CreateForm<TForm>(nullptr);
        Form->SetClientSize(kFormWidth, kFormHeight);
        Form->SetColor(clWhite);
        Form->Show();
        Backend.ProcessMessages();
    }

    void TearDown() override
    {
        TComponent::Free(Form);
        SetWindowBackend(nullptr);
    }

    /** A control of class C owned and parented by the form. */
    template <class C>
    C& Place(int left, int top, int width, int height)
    {
        auto* control = new C(Form);
        control->SetParent(Form);
        control->SetBounds(left, top, width, height);
        return *control;
    }

    /** Paints the whole form now. */
    void PaintAll()
    {
        Form->Invalidate();
        Form->Update();
    }

    /** Exceptions the platform's dispatch points reported so far. */
    static int ReportedErrors() { return TApplication::Instance().ExceptionCount(); }

    THeadlessBackend Backend;
    TForm* Form = nullptr;
};
