// The form framework's tests share these: a component and a windowless control that log what reaches
// them, and a fixture that installs a headless back-end and makes shown forms. Not in an unnamed
// namespace: the fixture serves several test files under one suite name.
#pragma once

#include "platform/KSQ_Components.h"
#include "platform/KSQ_Controls.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_HeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Hands the object to TComponent::Free instead of calling delete on it. The pointer type it takes
// means a TOwned<T> needs a T that derives from TComponent.
struct TFree
{
    void operator()(TComponent* c) const noexcept { TComponent::Free(c); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

/** Writes its events into a shared log. */
class TLoggedComponent : public TComponent
{
public:
    // The log is kept by reference and the destructor still writes to it, so the vector has to
    // outlive the component.
    TLoggedComponent(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), FLog(log)
    {
        Name = std::move(name);
    }
    ~TLoggedComponent() override { FLog.push_back("~" + Name); }
    void Loaded() override { FLog.push_back("Loaded " + Name); }
    // Insertions are ignored. When "b" is removed and "a" is told, the log gets "a hears b", which
    // reads the name from c during the call, so c must still be intact then.
    void Notification(TComponent* c, TOperation op) override
    {
        if (op == opRemove)
            FLog.push_back(Name + " hears " + c->Name);
    }

private:
    std::vector<std::string>& FLog;
};

/** A windowless control that fills more than its bounds (the clip must keep it inside) and logs mouse and
    key calls. */
class TProbe : public TGraphicControl
{
public:
    TProbe(TComponent* owner, TWinControl* parent, const TRect& r, TColor fill, std::vector<std::string>* log = nullptr)
        : TGraphicControl(owner), Fill(fill), Log(log)
    {
        SetBounds(r.Left, r.Top, r.Width(), r.Height());
        // The parent is set last, so the control already has its bounds when it joins the parent.
        SetParent(parent);
    }
    TColor Fill;
    // May be null, in which case Note drops the text and the probe serves for painting alone.
    std::vector<std::string>* Log;
    int Paints = 0;
    // Makes Paint and MouseDown throw, in both cases after the call was counted or logged, so a
    // test can still see that it arrived.
    bool Throw = false;
    // Overwritten by each Paint, so it tells about the latest one.
    bool SawPaintingCopy = false;

    void Paint() override
    {
        ++Paints;
        SawPaintingCopy = PaintingCopy;
        if (Throw)
            throw std::runtime_error("paint failed");
        Canvas().Brush().Color = Fill;
        Canvas().FillRect({-50, -50, 500, 500});
    }
    void Note(const std::string& s)
    {
        if (Log)
            Log->push_back(Name + " " + s);
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        Note("down " + Button(b) + " " + Pos(x, y) + Shift(s));
        if (Throw)
            throw std::runtime_error("mouse failed");
    }
    void MouseMove(TShiftState s, int x, int y) override { Note("move " + Pos(x, y) + Shift(s)); }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override
    {
        Note("up " + Button(b) + " " + Pos(x, y) + Shift(s));
    }
    void Click() override { Note("click"); }
    void DblClick() override { Note("dblclick"); }
    void MouseEnter() override { Note("enter"); }
    void MouseLeave() override { Note("leave"); }
    // Logs the wheel whether or not it is handled; HandlesWheel just sets the answer given to the
    // caller.
    bool DoMouseWheel(TShiftState, int delta, TPoint p) override
    {
        Note("wheel " + std::to_string(delta) + " " + Pos(p.X, p.Y));
        return HandlesWheel;
    }
    void KeyDown(std::uint16_t& key, TShiftState s) override { Note("keydown " + std::to_string(key) + Shift(s)); }
    void KeyUp(std::uint16_t& key, TShiftState) override { Note("keyup " + std::to_string(key)); }
    void KeyPress(char& key) override { Note(std::string("char ") + key); }
    bool HandlesWheel = true;

    static std::string Button(TMouseButton b)
    {
        return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
    }
    static std::string Pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // Letters come in table order, not press order: Shift with the left button gives " [Sl]". With
    // no listed flag set the result is empty, so the entry ends after the position.
    static std::string Shift(TShiftState s)
    {
        std::string r;
        // The first entry names std::pair because the list's element type is deduced from it; the
        // bare braces after it could not supply one.
        for (auto [flag, name] : {std::pair{ssShift, "S"},
                                  {ssAlt, "A"},
                                  {ssCtrl, "C"},
                                  {ssLeft, "l"},
                                  {ssRight, "r"},
                                  {ssMiddle, "m"},
                                  {ssDouble, "D"}})
            if (s & flag)
                r += name;
        return r.empty() ? "" : " [" + r + "]";
    }
};

// Forms a test body holds in TOwned are freed before TearDown runs, so they go while the back-end
// is still installed.
class FormsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetWindowBackend(&Backend); }
    // Backend is a member and dies with the fixture, so the installed pointer has to be cleared
    // first.
    void TearDown() override { SetWindowBackend(nullptr); }

    /** A shown 100 x 60 white form. */
    TOwned<TForm> NewForm()
    {
        // Size and colour are set before Show, and pending messages are run before the form is
        // handed over, so they do not mix with what the test does next.
        TOwned<TForm> form(new TForm(nullptr));
        form->SetClientSize(100, 60);
        form->SetColor(clWhite);
        form->Show();
        Backend.ProcessMessages();
        return form;
    }
    TColor Shown(const TForm& f, int x, int y) const { return Backend.PresentedPixel(f, x, y); }

    THeadlessBackend Backend;
    std::vector<std::string> Log;
};
