// The Windows probe's editor checks: the plug-in DLL's editor in windows of the probe's own, as a Windows
// host shows it.
//
// editor   effEditGetRect before and after effOpen (and the flag agreeing with it), effEditOpen into a parent
//          window (one child of 860 x 186, of a class named after the DLL's module handle, gone after
//          effEditClose), two instances at once closed in either order, the other variant's DLL beside it
//          (a class and procedure of its own), the parent destroyed before effEditClose, every handle that
//          is no window of this thread, messages that arrive while the window is being destroyed, wheel
//          deltas of 1 and 32767, a drag far outside the client area, and the DLL freed with its editor
//          closed and loaded again
// pixels   OUTDIR: each state of support/KSQ_EditorCases.h read back with BitBlt, as OUTDIR/NAME.rgb (R, G, B
//          rows); the Linux side compares them with the headless rendering
// gestures posted|input OUTFILE: the gestures of support/KSQ_EditorCases.h through posted mouse messages or
//          SendInput, the parameter values and automation calls written as text for the Linux side
// rounds   N close/reopen rounds: the process's windows and GDI objects stay flat
// logo     a click on the logo reaches ShellExecuteW (recorded through the DLL's import table), one on its
//          excluded right edge does not
// damaged  a copy of the DLL with its pictures damaged: effEditOpen answers 0, no window or class is left
#include "host/KSQ_VSTEffect.h"
#include "support/KSQ_EditorCases.h"
#include "vsthost/KSQ_VstHost.h"
#include "windows/probe/KSQ_WindowsProbe.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace EC = KSQ_EditorCases;

constexpr wchar_t kParentClass[] = L"KsqProbeParentWindow";
constexpr int kParentX = 40, kParentY = 520;  // low on the screen: drags of 120 px upwards stay on it

// The seed request of our plug-ins (see the module's kNoiseSeedRequest).
constexpr VstInt32 kNoiseSeedRequest = 0x4B53516E;
constexpr char kNoiseSeedKey[] = "ksq-noise-seed-1";

std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

std::wstring Wide(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(std::wcslen(w.c_str()));
    return w;
}

// ---------------------------------------------------------------------------------------------------------
// The probe's own windows

/** The parent's procedure: a wheel that reaches it (the focus window) goes on to the child under the
    pointer, as hosts forward it. */
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEWHEEL)
    {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(hwnd, &p);
        const HWND child = ChildWindowFromPointEx(hwnd, p, CWP_SKIPINVISIBLE);
        if (child && child != hwnd)
            return SendMessageW(child, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterParentClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kParentClass;
    registered = RegisterClassExW(&wc) != 0;
}

/** A top-level window whose client area is the editor's size, on top of everything at (x, y). */
HWND CreateParent(int x = kParentX, int y = kParentY)
{
    RegisterParentClass();
    const HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kParentClass, L"probe parent", WS_POPUP | WS_VISIBLE, x, y,
                                      EC::kWidth, EC::kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(hwnd);
    return hwnd;
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

/** Messages for that long, the way a host's loop delivers them. */
void PumpFor(int ms)
{
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    do
    {
        PumpMessages();
        Sleep(2);
    } while (GetTickCount64() < until);
    PumpMessages();
}

/** Exactly n WM_TIMER messages of window, each followed by an effEditIdle; other messages as they come.
    False when they did not come within a few seconds (no timer running). */
bool PumpTicks(HWND window, int n, TVstPluginInstance& fx)
{
    int ticks = 0;
    const ULONGLONG until = GetTickCount64() + 5000;
    while (ticks < n && GetTickCount64() < until)
    {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            Sleep(1);
            continue;
        }
        const bool tick = msg.message == WM_TIMER && msg.hwnd == window;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (tick)
        {
            ++ticks;
            fx.EditIdle();
        }
    }
    // What the last tick invalidated is painted; no further tick is taken.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE))
        DispatchMessageW(&msg);
    UpdateWindow(window);
    return ticks == n;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM out)
{
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectWindowAndDescendants(HWND hwnd, LPARAM out)
{
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
    EnumChildWindows(hwnd, &CollectWindow, out);
    return TRUE;
}

/** Every window of this thread (top-level ones and all their descendants). */
std::vector<HWND> ThreadWindows()
{
    std::vector<HWND> all;
    EnumThreadWindows(GetCurrentThreadId(), &CollectWindowAndDescendants, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[256] = L"";
    GetClassNameW(hwnd, name, 256);
    return name;
}

/** The editor windows of this thread: windows of a class of ours (the parent's aside). */
std::vector<HWND> EditorWindows()
{
    std::vector<HWND> editors;
    for (HWND h : ThreadWindows())
        if (ClassOf(h).compare(0, 16, L"KsqEditorWindow.") == 0)
            editors.push_back(h);
    return editors;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(parent, &CollectWindow, reinterpret_cast<LPARAM>(&children));
    return children;
}

HMODULE ModuleOf(const TVstPluginFile& file)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(file.Entry()), &module);
    return module;
}

bool ClassRegistered(HMODULE module, const std::wstring& name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(module, name.c_str(), &info) != 0;
}

/** Live GDI objects of the process: GetGuiResources, or (where it answers 0, as under wine) the handle
    table walked with GetObjectType (wine takes a handle's index without its generation). */
int GdiObjects()
{
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0)
        return static_cast<int>(counted);
    int live = 0;
    for (std::uintptr_t i = 1; i < 0x10000; ++i)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0)
            ++live;
    return live;
}

/** The parent's client area read with BitBlt into a DIB section, as R, G, B rows. */
std::vector<std::uint8_t> ReadBack(HWND parent)
{
    std::vector<std::uint8_t> rgb;
    HDC window = GetDC(parent);
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = EC::kWidth;
    info.bmiHeader.biHeight = -EC::kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && bits)
    {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(memory, 0, 0, EC::kWidth, EC::kHeight, window, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const std::uint8_t*>(bits);
        for (int i = 0; i < EC::kWidth * EC::kHeight; ++i)
            rgb.insert(rgb.end(), {p[4 * i + 2], p[4 * i + 1], p[4 * i]});
        SelectObject(memory, old);
        DeleteObject(section);
    }
    DeleteDC(memory);
    ReleaseDC(parent, window);
    return rgb;
}

/** A stereo or mono instance set up as the Linux side sets up the in-process module. */
std::unique_ptr<TVstPluginInstance> OpenInstance(const std::shared_ptr<TVstPluginFile>& file)
{
    auto fx = file->CreateInstance();
    if (!fx->IsCreated())
        return fx;
    fx->SetSampleRate(static_cast<float>(EC::kRate));
    fx->SetBlockSize(EC::kBlock);
    fx->Open();
    return fx;
}

std::vector<float> Values(TVstPluginInstance& fx)
{
    std::vector<float> values;
    for (int i = 0; i < EC::kParameterCount; ++i)
        values.push_back(fx.GetParameter(i));
    return values;
}

// ---------------------------------------------------------------------------------------------------------
// editor

/** The messages a window of ours may receive while it is being destroyed (sent from a hook right after
    its WM_DESTROY): they must find it inert. */
HWND gDestroyWatched = nullptr;
int gSentAfterDestroy = 0;

LRESULT CALLBACK AfterDestroyHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* ret = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && ret && ret->message == WM_DESTROY && ret->hwnd == gDestroyWatched && gDestroyWatched)
    {
        const HWND w = gDestroyWatched;
        gDestroyWatched = nullptr;
        const UINT messages[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE,  WM_LBUTTONUP,     WM_TIMER,
                                 WM_PAINT,     WM_ERASEBKGND,  WM_MOUSELEAVE, WM_CAPTURECHANGED};
        for (UINT m : messages)
        {
            SendMessageW(w, m, m == WM_TIMER ? 1 : MK_LBUTTON, MAKELPARAM(273, 72));
            ++gSentAfterDestroy;
        }
        SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(kParentX + 353, kParentY + 72));
        ++gSentAfterDestroy;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string OtherVariant(const std::string& path)
{
    std::string other = path;
    const std::size_t mono = other.rfind("Mono");
    if (mono != std::string::npos)
        return other.replace(mono, 4, "Stereo");
    const std::size_t stereo = other.rfind("Stereo");
    return stereo == std::string::npos ? std::string() : other.replace(stereo, 6, "Mono");
}

void CheckEditor(const std::string& path)
{
    std::wstring className;
    HMODULE module = nullptr;
    {
        auto file = TVstPluginFile::Load(path);
        module = ModuleOf(*file);
        auto fx = file->CreateInstance();
        ERect rect{};
        Report(!fx->EditorRect(rect), "editor.rectBeforeOpen", "effEditGetRect answers 0 before effOpen");
        fx->SetSampleRate(static_cast<float>(EC::kRate));
        fx->Open();
        const bool sized = fx->EditorRect(rect);
        Report(sized && rect.Top == 0 && rect.Left == 0 && rect.Bottom == 186 && rect.Right == 860, "editor.rect",
               std::to_string(rect.Top) + ", " + std::to_string(rect.Left) + ", " + std::to_string(rect.Bottom) + ", " +
                   std::to_string(rect.Right));
        // A host that sees the flag sizes a window by the rectangle: the two agree.
        Report(fx->Flags().Contains(effFlagsHasEditor) == sized, "editor.flagAgreesWithRect",
               std::string("effFlagsHasEditor ") + (fx->Flags().Contains(effFlagsHasEditor) ? "set" : "clear"));
        Report(fx->EditIdle() == 0 && fx->EditClose() == 0, "editor.idleAndCloseWithoutEditor", "answer 0");

        const HWND parent = CreateParent();
        const VstIntPtr opened = fx->EditOpen(parent);
        PumpFor(60);
        const std::vector<HWND> children = Children(parent);
        RECT client{};
        const HWND child = children.empty() ? nullptr : children[0];
        if (child)
        {
            GetClientRect(child, &client);
            className = ClassOf(child);
        }
        Report(opened == 1 && children.size() == 1 && client.right == 860 && client.bottom == 186, "editor.open",
               "answer " + std::to_string(opened) + ", " + std::to_string(children.size()) + " child window(s), " +
                   std::to_string(client.right) + " x " + std::to_string(client.bottom));
        const LONG style = child ? GetWindowLongW(child, GWL_STYLE) : 0;
        const LONG wanted = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        const LONG_PTR classStyle = child ? GetClassLongPtrW(child, GCL_STYLE) : 0;
        Report((style & wanted) == wanted && (classStyle & CS_DBLCLKS) == 0, "editor.styles",
               "child, visible, clipping its siblings; no CS_DBLCLKS");
        Report(className.find(Wide(Hex(module))) != std::wstring::npos && ClassRegistered(module, className),
               "editor.className", Narrow(className) + " (module " + Hex(module) + ")");
        Report(child && GetFocus() != child, "editor.noFocus", "the keyboard focus stays with the host");
        Report(fx->EditClose() == 0 && Children(parent).empty() && EditorWindows().empty() &&
                   !ClassRegistered(module, className),
               "editor.close", "no window left, the class unregistered");
        Report(fx->EditOpen(parent) == 1 && Children(parent).size() == 1, "editor.reopen", "one child again");
        fx->EditClose();

        // Two instances at once, one parent each, closed in either order.
        auto second = OpenInstance(file);
        const HWND parent2 = CreateParent(kParentX, kParentY - 200);
        bool both = true;
        for (int order = 0; order < 2; ++order)
        {
            both = both && fx->EditOpen(parent) == 1 && second->EditOpen(parent2) == 1;
            PumpFor(40);
            both = both && Children(parent).size() == 1 && Children(parent2).size() == 1;
            TVstPluginInstance& first = order == 0 ? *fx : *second;
            TVstPluginInstance& last = order == 0 ? *second : *fx;
            first.EditClose();
            PumpFor(40);  // the other one still paints and ticks
            both = both && EditorWindows().size() == 1 && ClassRegistered(module, className);
            last.EditClose();
            both = both && EditorWindows().empty() && !ClassRegistered(module, className);
        }
        Report(both, "editor.twoInstances", "open together, closed in either order");

        // The other variant's DLL in the same process: a class and a window procedure of its own.
        const std::string otherPath = OtherVariant(path);
        if (!otherPath.empty())
        {
            auto otherFile = TVstPluginFile::Load(otherPath);
            auto other = OpenInstance(otherFile);
            fx->EditOpen(parent);
            other->EditOpen(parent2);
            const std::vector<HWND> a = Children(parent), b = Children(parent2);
            const bool distinct = a.size() == 1 && b.size() == 1 && ClassOf(a[0]) != ClassOf(b[0]) &&
                                  GetClassLongPtrW(a[0], GCLP_WNDPROC) != GetClassLongPtrW(b[0], GCLP_WNDPROC);
            Report(distinct, "editor.twoDlls",
                   Narrow(a.empty() ? L"" : ClassOf(a[0])) + " and " + Narrow(b.empty() ? L"" : ClassOf(b[0])));
            other->EditClose();
            fx->EditClose();
        }
        second->EditClose();
        DestroyWindow(parent2);

        // Handles that are no window of this thread.
        const HWND destroyed = CreateParent();
        DestroyWindow(destroyed);
        std::atomic<HWND> foreign{nullptr};
        std::atomic<bool> done{false};
        std::thread owner([&] {
            RegisterParentClass();
            foreign = CreateWindowExW(0, kParentClass, L"other thread", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            while (!done)
            {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                Sleep(2);
            }
            DestroyWindow(foreign);
        });
        while (!foreign)
            Sleep(1);
        struct TBadParent
        {
            const char* What;
            HWND Handle;
        };
        const TBadParent bad[] = {
            {"null", nullptr},
            {"destroyed", destroyed},
            {"made up", reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7A5E0000u))},
            {"all ones", reinterpret_cast<HWND>(~std::uintptr_t{0})},
            {"the desktop (another process)", GetDesktopWindow()},
            {"a window of another thread", foreign.load()},
        };
        for (const TBadParent& b : bad)
        {
            const VstIntPtr answer = fx->EditOpen(b.Handle);
            Report(answer == 0 && EditorWindows().empty() && !ClassRegistered(module, className),
                   std::string("editor.badParent ") + b.What,
                   "answer " + std::to_string(answer) + ", no window or class left");
            fx->EditClose();
        }
        done = true;
        owner.join();

        // Wheel deltas of 1 (no notch yet) and 32767 (273 notches), a drag far outside the client area.
        fx->EditOpen(parent);
        PumpFor(40);
        const HWND editor = Children(parent).empty() ? nullptr : Children(parent)[0];
        const std::vector<float> before = Values(*fx);
        POINT knee{353, 72};
        ClientToScreen(editor, &knee);
        PostMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, 1), MAKELPARAM(knee.x, knee.y));
        PumpFor(20);
        const std::vector<float> afterOne = Values(*fx);
        PostMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, 32767), MAKELPARAM(knee.x, knee.y));
        PumpFor(20);
        const float kneeValue = fx->GetParameter(4);
        Report(afterOne == before && kneeValue > before[4] && kneeValue <= 1.0f, "editor.wheelDeltas",
               "1: nothing; 32767: Knee " + std::to_string(before[4]) + " -> " + std::to_string(kneeValue));
        PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(273, 72));
        PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(273, 72));
        for (const auto& [x, y] :
             {std::pair{-32768, -32768}, std::pair{32767, 32767}, std::pair{-5, 400}, std::pair{900, -1}})
            PostMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(-32768, 32767));
        PumpFor(40);
        const float threshold = fx->GetParameter(2);
        Report(threshold >= 0.0f && threshold <= 1.0f && GetCapture() == nullptr, "editor.dragOutside",
               "Threshold " + std::to_string(threshold) + ", the capture released");
        // A press whose capture another window takes: the held button is released. (Half a second first:
        // no double click with the last press.)
        PumpFor(550);
        PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(273, 72));
        PumpFor(20);
        const bool captured = GetCapture() == editor;
        SetCapture(parent);
        ReleaseCapture();
        PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(273, 10));
        PumpFor(20);
        Report(captured && fx->GetParameter(2) == threshold, "editor.captureLost",
               "the press took the capture; after losing it a move drags nothing");

        // Messages while the window is being destroyed, then the parent gone before effEditClose.
        gDestroyWatched = editor;
        gSentAfterDestroy = 0;
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &AfterDestroyHook, nullptr, GetCurrentThreadId());
        DestroyWindow(parent);
        UnhookWindowsHookEx(hook);
        for (int i = 0; i < 5; ++i)
            fx->EditIdle();
        PumpFor(60);  // no timer of a window that is gone
        Report(gSentAfterDestroy == 10 && fx->EditClose() == 0 && EditorWindows().empty() &&
                   !ClassRegistered(module, className),
               "editor.parentDestroyedFirst",
               std::to_string(gSentAfterDestroy) + " messages after WM_DESTROY; effEditIdle, effEditClose answer 0");
        const HWND fresh = CreateParent();
        Report(fx->EditOpen(fresh) == 1 && Children(fresh).size() == 1, "editor.openAfterParentDestroyed", "one child");
        fx->EditClose();
        DestroyWindow(fresh);
        fx->Close();
    }  // the instances go, the DLL is freed

    // Loaded again (often at the same address): its class is registered anew.
    auto again = TVstPluginFile::Load(path);
    auto fx = OpenInstance(again);
    const HWND parent = CreateParent();
    Report(fx->EditOpen(parent) == 1 && Children(parent).size() == 1, "editor.reload",
           "module " + Hex(ModuleOf(*again)) + " (before " + Hex(module) + ")");
    fx->EditClose();
    fx->Close();
    DestroyWindow(parent);
}

// ---------------------------------------------------------------------------------------------------------
// pixels

void CheckPixels(const std::string& path, const std::string& outDir)
{
    auto file = TVstPluginFile::Load(path);
    for (const EC::TEditorCase& c : EC::EditorCases())
    {
        auto fx = OpenInstance(file);
        char key[sizeof(kNoiseSeedKey)];
        std::memcpy(key, kNoiseSeedKey, sizeof(key));
        fx->Dispatch(effVendorSpecific, kNoiseSeedRequest, EC::kNoiseSeed, key);
        if (c.Program >= 0)
            fx->SetProgram(c.Program);
        if (c.SetValues)
            for (int i = 0; i < EC::kParameterCount; ++i)
                fx->SetParameter(i, c.Normalised[static_cast<std::size_t>(i)]);
        fx->Resume();
        TVstAudioBuffer<float> in(2, EC::kBlock), out(2, EC::kBlock);
        for (int b = 0; b < c.AudioBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < EC::kBlock; ++i)
                    in.At(ch, i) = EC::SignalSample(ch, b * EC::kBlock + i);
            fx->ProcessReplacing(in, out);
        }
        const HWND parent = CreateParent();
        const bool opened = fx->EditOpen(parent) == 1;
        const HWND editor = Children(parent).empty() ? nullptr : Children(parent)[0];
        const bool ticked = opened && editor && PumpTicks(editor, EC::kTicks, *fx);
        const std::vector<std::uint8_t> rgb = ReadBack(parent);
        const std::string out_path = outDir + "\\" + c.Name + ".rgb";
        std::ofstream(out_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        Report(opened && ticked && rgb.size() == std::size_t(EC::kWidth) * EC::kHeight * 3,
               std::string("pixels.") + c.Name,
               std::to_string(EC::kTicks) + " ticks, " + std::to_string(rgb.size()) + " bytes to " + out_path);
        fx->EditClose();
        fx->Suspend();
        fx->Close();
        DestroyWindow(parent);
    }
}

// ---------------------------------------------------------------------------------------------------------
// gestures

/** One input event through SendInput, then the messages it made. */
void Input(const INPUT& input)
{
    INPUT copy = input;
    SendInput(1, &copy, sizeof(INPUT));
    PumpFor(25);
}

void InputKey(WORD vk, bool down)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    Input(in);
}

void InputMouse(DWORD flags, POINT screen, DWORD data = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = static_cast<LONG>((static_cast<long long>(screen.x) * 65535 + (w - 1) / 2) / (w - 1));
    in.mi.dy = static_cast<LONG>((static_cast<long long>(screen.y) * 65535 + (h - 1) / 2) / (h - 1));
    in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    in.mi.mouseData = data;
    Input(in);
}

void CheckGestures(const std::string& path, const std::string& mode, const std::string& outFile)
{
    const bool posted = mode == "posted";
    auto file = TVstPluginFile::Load(path);
    auto fx = OpenInstance(file);
    const HWND parent = CreateParent();
    const bool opened = fx->EditOpen(parent) == 1;
    PumpFor(60);
    const HWND editor = Children(parent).empty() ? nullptr : Children(parent)[0];
    if (!opened || !editor)
        return Report(false, "gestures." + mode, "the editor did not open");
    fx->ClearRequests();
    EC::TGestureOutcome outcome;
    const auto screen = [&](EC::TPoint2 p) {
        POINT s{p.X, p.Y};
        ClientToScreen(editor, &s);
        return s;
    };
    for (const EC::TEditorGesture& g : EC::EditorGestures())
    {
        const WPARAM keys = (g.Shift ? MK_SHIFT : 0) | (g.Ctrl ? MK_CONTROL : 0);
        const bool wheel = g.Button == 4 || g.Button == 5;
        const UINT down = g.Button == 1 ? WM_LBUTTONDOWN : g.Button == 3 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        const WPARAM held = g.Button == 1 ? MK_LBUTTON : g.Button == 3 ? MK_RBUTTON : MK_MBUTTON;
        const DWORD inputDown = g.Button == 1   ? MOUSEEVENTF_LEFTDOWN
                                : g.Button == 3 ? MOUSEEVENTF_RIGHTDOWN
                                                : MOUSEEVENTF_MIDDLEDOWN;
        const DWORD inputUp = g.Button == 1   ? MOUSEEVENTF_LEFTUP
                              : g.Button == 3 ? MOUSEEVENTF_RIGHTUP
                                              : MOUSEEVENTF_MIDDLEUP;
        const int notch = g.Button == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
        const auto at = [](EC::TPoint2 p) { return MAKELPARAM(static_cast<short>(p.X), static_cast<short>(p.Y)); };
        if (posted)
        {
            PostMessageW(editor, WM_MOUSEMOVE, keys, at(g.From));
            if (wheel)
            {
                const POINT s = screen(g.From);
                PostMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(keys, notch), MAKELPARAM(s.x, s.y));
            }
            else
            {
                PostMessageW(editor, down, keys | held, at(g.From));
                EC::TPoint2 last = g.From;
                for (EC::TPoint2 p : g.Path)
                {
                    PostMessageW(editor, WM_MOUSEMOVE, keys | held, at(p));
                    last = p;
                }
                PostMessageW(editor, down + 1, keys, at(last));
            }
            PumpFor(20);
        }
        else
        {
            InputMouse(0, screen(g.From));
            if (g.Shift)
                InputKey(VK_LSHIFT, true);
            if (g.Ctrl)
                InputKey(VK_LCONTROL, true);
            if (wheel)
                InputMouse(MOUSEEVENTF_WHEEL, screen(g.From), static_cast<DWORD>(notch));
            else
            {
                InputMouse(inputDown, screen(g.From));
                EC::TPoint2 last = g.From;
                for (EC::TPoint2 p : g.Path)
                {
                    // Wine takes the modifiers of the X pointer event that each move makes (the X server
                    // never saw our keys): the held keys repeat before each move, as a keyboard's do.
                    if (g.Shift)
                        InputKey(VK_LSHIFT, true);
                    if (g.Ctrl)
                        InputKey(VK_LCONTROL, true);
                    InputMouse(0, screen(p));
                    last = p;
                }
                InputMouse(inputUp, screen(last));
            }
            if (g.Ctrl)
                InputKey(VK_LCONTROL, false);
            if (g.Shift)
                InputKey(VK_LSHIFT, false);
        }
        fx->EditIdle();
        outcome.Values.push_back(Values(*fx));
        PumpFor(550);  // no double click
    }
    for (const TVstHostRequest& r : fx->Requests())
    {
        if (r.Opcode == amAutomate)
            outcome.Automations.push_back({r.Index, r.Opt});
        const char* what = r.Opcode == amAutomate    ? "automate"
                           : r.Opcode == amBeginEdit ? "begin"
                           : r.Opcode == amEndEdit   ? "end"
                                                     : nullptr;
        if (what)
            outcome.Record(what, r.Index);
    }
    std::ofstream(outFile, std::ios::binary) << outcome.Text();
    Report(!outcome.Automations.empty(), "gestures." + mode,
           std::to_string(outcome.Values.size()) + " gestures, " + std::to_string(outcome.Automations.size()) +
               " automation calls, written to " + outFile);
    fx->EditClose();
    fx->Close();
    DestroyWindow(parent);
}

// ---------------------------------------------------------------------------------------------------------
// rounds

void CheckRounds(const std::string& path, int rounds)
{
    auto file = TVstPluginFile::Load(path);
    auto fx = OpenInstance(file);
    const HWND parent = CreateParent();
    const auto cycle = [&] {
        const bool ok = fx->EditClose() == 0 && fx->EditOpen(parent) == 1;
        PumpFor(2);
        fx->EditIdle();
        return ok;
    };
    bool ok = fx->EditOpen(parent) == 1;
    for (int i = 0; i < 10; ++i)
        ok = cycle() && ok;
    const std::size_t windowsBefore = ThreadWindows().size();
    const int gdiBefore = GdiObjects();
    for (int i = 0; i < rounds; ++i)
        ok = cycle() && ok;
    const std::size_t windowsAfter = ThreadWindows().size();
    const int gdiAfter = GdiObjects();
    Report(ok && windowsAfter == windowsBefore && gdiAfter == gdiBefore && Children(parent).size() == 1, "rounds",
           std::to_string(rounds) + " close/reopen rounds; windows " + std::to_string(windowsBefore) + " -> " +
               std::to_string(windowsAfter) + ", GDI objects " + std::to_string(gdiBefore) + " -> " +
               std::to_string(gdiAfter));
    fx->EditClose();
    fx->Close();
    DestroyWindow(parent);
}

// ---------------------------------------------------------------------------------------------------------
// logo

std::vector<std::wstring> gShellOpened;

HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    gShellOpened.push_back(file ? file : L"(null)");
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));  // above 32: done
}

/** Points the module's import of shell32!ShellExecuteW at the recorder; false when it has none. */
bool RedirectShellExecute(HMODULE module)
{
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    bool found = false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imports.VirtualAddress && d->Name; ++d)
    {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "shell32.dll") != 0)
            continue;
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        for (; name->u1.AddressOfData; ++name, ++slot)
        {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "ShellExecuteW") != 0)
                continue;
            DWORD old = 0;
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&RecordShellExecute);
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old, &old);
            found = true;
        }
    }
    return found;
}

void CheckLogo(const std::string& path)
{
    auto file = TVstPluginFile::Load(path);
    Report(RedirectShellExecute(ModuleOf(*file)), "logo.import", "the DLL imports shell32!ShellExecuteW");
    auto fx = OpenInstance(file);
    const HWND parent = CreateParent();
    fx->EditOpen(parent);
    PumpFor(40);
    const HWND editor = Children(parent).empty() ? nullptr : Children(parent)[0];
    // (810, 90) lies on the logo's excluded right edge; (700, 90) on the logo.
    for (const auto& [x, y] : {std::pair{810, 90}, std::pair{700, 90}})
    {
        PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        PumpFor(550);
    }
    std::string opened;
    for (const std::wstring& w : gShellOpened)
        opened += Narrow(w) + "|";
    Report(opened == "https://veltrasonic.example/|", "logo.click", "opened: " + opened);
    fx->EditClose();
    fx->Close();
    DestroyWindow(parent);
}

// ---------------------------------------------------------------------------------------------------------
// damaged

struct TPicture
{
    std::wstring Name;
    WORD Language;
};

BOOL CALLBACK CollectPictureLanguage(HMODULE, LPCWSTR, LPCWSTR name, WORD language, LONG_PTR out)
{
    reinterpret_cast<std::vector<TPicture>*>(out)->push_back({name, language});
    return TRUE;
}

BOOL CALLBACK CollectPicture(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out)
{
    if (!IS_INTRESOURCE(name))
        EnumResourceLanguagesW(module, type, name, &CollectPictureLanguage, out);
    return TRUE;
}

void CheckDamagedPictures(const std::string& path)
{
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    const std::wstring source = Wide(path);
    const std::wstring leaf = source.substr(source.find_last_of(L"\\/") + 1);
    const std::wstring copy = std::wstring(folder) + L"damaged-" + std::to_wstring(GetCurrentProcessId()) + L"-" + leaf;
    if (!CopyFileW(source.c_str(), copy.c_str(), FALSE))
        return Report(false, "damaged", "the DLL could not be copied");
    // Every picture (resource type PNG) keeps its signature and loses the rest: a header cut short.
    std::vector<TPicture> pictures;
    if (HMODULE data = LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
        EnumResourceNamesW(data, L"PNG", &CollectPicture, reinterpret_cast<LONG_PTR>(&pictures));
        FreeLibrary(data);
    }
    static const unsigned char damaged[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,
                                            0,    13,  'I', 'H', 'D',  'R',  0x7F, 0xFF, 0xFF, 0xFF};
    bool patched = !pictures.empty();
    if (HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE))
    {
        for (const TPicture& p : pictures)
            patched = UpdateResourceW(update, L"PNG", p.Name.c_str(), p.Language, const_cast<unsigned char*>(damaged),
                                      sizeof(damaged)) &&
                      patched;
        patched = EndUpdateResourceW(update, FALSE) && patched;
    }
    else
        patched = false;
    Report(patched, "damaged.patched", std::to_string(pictures.size()) + " pictures damaged in " + Narrow(copy));
    {
        std::string copyUtf8;
        for (wchar_t c : copy)
            copyUtf8 += static_cast<char>(c);  // the temporary folder's path: ASCII under wine
        auto file = TVstPluginFile::Load(copyUtf8);
        auto fx = OpenInstance(file);
        const HWND parent = CreateParent();
        const VstIntPtr answer = fx->EditOpen(parent);
        PumpFor(20);
        // The class a window of this DLL would have (its name holds the module handle).
        const std::wstring className = L"KsqEditorWindow." + Wide(Hex(ModuleOf(*file)));
        Report(answer == 0 && Children(parent).empty() && EditorWindows().empty() &&
                   !ClassRegistered(ModuleOf(*file), className),
               "damaged.editOpen", "answer " + std::to_string(answer) + ", no window or class left");
        // The plug-in goes on without its editor.
        fx->Resume();
        TVstAudioBuffer<float> in(fx->NumInputs(), EC::kBlock, 0.25f), out(fx->NumOutputs(), EC::kBlock);
        fx->ProcessReplacing(in, out);
        Report(fx->EditClose() == 0, "damaged.audioGoesOn", "processing and effEditClose after the refusal");
        fx->Suspend();
        fx->Close();
        DestroyWindow(parent);
    }
    DeleteFileW(copy.c_str());
}
}  // namespace

bool IsEditorCheck(const std::string& check)
{
    for (const char* name : {"editor", "pixels", "gestures", "rounds", "logo", "damaged"})
        if (check == name)
            return true;
    return false;
}

void RunEditorCheck(const std::string& path, const std::string& check, const std::vector<std::string>& args)
{
    const auto arg = [&](std::size_t i, const char* fallback) {
        return i < args.size() ? args[i] : std::string(fallback);
    };
    if (check == "editor")
        CheckEditor(path);
    else if (check == "pixels")
        CheckPixels(path, arg(0, "."));
    else if (check == "gestures")
        CheckGestures(path, arg(0, "posted"), arg(1, "gestures.txt"));
    else if (check == "rounds")
        CheckRounds(path, std::atoi(arg(0, "200").c_str()));
    else if (check == "logo")
        CheckLogo(path);
    else if (check == "damaged")
        CheckDamagedPictures(path);
}
