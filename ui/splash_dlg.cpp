#include "splash_dlg.h"

#include "desktop_control.h"
#include "framework/application.h"
#include "win32_file_system.h"

namespace {

constexpr char kSplashBitmapFile[] = "quorvanta.bmp";

// The dialog's own messages. Any program can send or post any of them, with any parameters, at
// any moment, so none is taken at its word: the start acts once, and only after the first paint;
// the work handed over runs only when the message carries the address of the work waiting and
// its handler is the one that takes it (OnRunOnWindowThread); and the end acts only once the
// launch has really ended.
constexpr UINT kStartLaunchMessage = WM_APP + 1;       // posted by the first paint
constexpr UINT kRunOnWindowThreadMessage = WM_APP + 2; // sent by the launch's thread
constexpr UINT kLaunchEndedMessage = WM_APP + 3;       // posted by the launch's thread

// The splash then shows the fill and the text alone.
void LogBitmapNotLoaded(RunLog& log, DWORD error) {
    if (error != 0) {
        log.Line("splash: %s could not be loaded (error %u); the splash shows no picture",
                 kSplashBitmapFile, static_cast<std::uint32_t>(error));
    } else {
        log.Line("splash: %s could not be loaded: it is not a bitmap this system reads; the "
                 "splash shows no picture",
                 kSplashBitmapFile);
    }
}

} // namespace

// The handlers of the message map.
struct SplashMessages {
    static CSplashDlg& Dialog(CWnd& window) { return static_cast<CSplashDlg&>(window); }

    static LRESULT Paint(CWnd& window, WPARAM, LPARAM) {
        Dialog(window).OnPaint();
        return 0;
    }
    static LRESULT QueryDragIcon(CWnd& window, WPARAM, LPARAM) {
        return reinterpret_cast<LRESULT>(Dialog(window).OnQueryDragIcon());
    }
    // The splash can't be ended from outside while it stands: closing it (WM_CLOSE, which
    // SC_CLOSE and Alt+F4 come to) and its OK and Cancel commands (Enter, Escape) do nothing.
    static LRESULT Ignore(CWnd&, WPARAM, LPARAM) { return 0; }
    // Answered at once: the launcher never holds up the end of the user's session.
    static LRESULT QueryEndSession(CWnd&, WPARAM, LPARAM) { return TRUE; }
    static LRESULT EndSession(CWnd& window, WPARAM ending, LPARAM) {
        Dialog(window).OnEndSession(ending != FALSE);
        return 0;
    }
    static LRESULT StartLaunch(CWnd& window, WPARAM, LPARAM) {
        Dialog(window).StartLaunch();
        return 0;
    }
    static LRESULT RunOnWindowThread(CWnd& window, WPARAM, LPARAM work) {
        return Dialog(window).OnRunOnWindowThread(work);
    }
    static LRESULT LaunchEnded(CWnd& window, WPARAM, LPARAM) {
        Dialog(window).OnLaunchEnded();
        return 0;
    }
};

namespace {

const MessageMapEntry kSplashMessages[] = {
    {WM_PAINT, SplashMessages::Paint},
    {WM_QUERYDRAGICON, SplashMessages::QueryDragIcon},
    {WM_CLOSE, SplashMessages::Ignore},
    {WM_COMMAND, SplashMessages::Ignore},
    // The dialog manager would move the window back inside the screen; the splash stays.
    {DM_REPOSITION, SplashMessages::Ignore},
    {WM_QUERYENDSESSION, SplashMessages::QueryEndSession},
    {WM_ENDSESSION, SplashMessages::EndSession},
    {kStartLaunchMessage, SplashMessages::StartLaunch},
    {kRunOnWindowThreadMessage, SplashMessages::RunOnWindowThread},
    {kLaunchEndedMessage, SplashMessages::LaunchEnded},
};

} // namespace

const MessageMap CSplashDlg::messageMap = MakeMessageMap(&CDialog::messageMap, kSplashMessages);

const MessageMap* CSplashDlg::GetMessageMap() const {
    return &messageMap;
}

CSplashDlg::CSplashDlg(RunLog& log, CWnd* parent) : CDialog(IDD_SPLASH, parent), m_log(log) {
    m_hIcon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_LAUNCHER));
    m_hSplashBitmap = CBitmap(static_cast<HBITMAP>(LoadImageA(
        AfxGetApp()->m_hInstance, kSplashBitmapFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
    if (m_hSplashBitmap.m_hObject == nullptr) {
        LogBitmapNotLoaded(m_log, GetLastError());
    }
}

void CSplashDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
}

BOOL CSplashDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_window = m_hWnd;
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // The splash takes no input, and the user can reach nothing else while it is set up.
    EnableWindow(FALSE);
    SetCapture();
    SetDesktopEnabled(false);
    m_launch.emplace(*this, m_log);
    ReadInstallSettings(m_launch->files(), m_launch->settings(), m_log, m_launch->updater());
    return TRUE;
}

const InstallSettings* CSplashDlg::launchSettings() const {
    return m_launch ? &m_launch->settings() : nullptr;
}

HCURSOR CSplashDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CSplashDlg::OnPaint() {
    switch (m_phase) {
    case SplashPhase::kBeforeFirstPaint:
        if (PaintFrame(SplashFrame::kBlackOnly)) {
            m_phase = SplashPhase::kLaunchStarting;
            PostMessage(kStartLaunchMessage);
        }
        return;
    case SplashPhase::kLaunchStarting:
        PaintFrame(SplashFrame::kBlackOnly);
        return;
    case SplashPhase::kLaunchPainted:
        PaintFrame(SplashFrame::kWhole);
        return;
    }
}

void CSplashDlg::PaintForLaunch() {
    m_owner.Check("CSplashDlg::PaintForLaunch");
    // The fill and the text go through the paint context, which reaches only what is invalid:
    // the whole window is made invalid first, so that each of the launch's paints shows the
    // whole splash, not the bitmap alone.
    InvalidateRect(m_hWnd, nullptr, FALSE);
    m_phase = SplashPhase::kLaunchPainted;
    PaintFrame(SplashFrame::kWhole);
}

bool CSplashDlg::PaintFrame(SplashFrame frame) {
    m_owner.Check("CSplashDlg::PaintFrame");
    // The window's own context measures the screen in the mode in force now and receives the
    // bitmap over the whole visible window.
    CClientDC windowDc(this);
    const int width = windowDc.GetDeviceCaps(HORZRES);
    const int height = windowDc.GetDeviceCaps(VERTRES);
    const RECT screen{0, 0, width, height};
    CBrush background(g_backgroundColour);
    // The paint context reaches only what was invalid when it was opened.
    CPaintDC paintDc(this);
    if (paintDc.m_hDC == nullptr || background.m_hObject == nullptr) {
        return false; // The window stays invalid, so the next WM_PAINT tries again.
    }
    PaintSplashFrame(windowDc, paintDc, screen, background, m_hSplashBitmap, frame);
    return true;
}

void CSplashDlg::StartLaunch() {
    if (m_phase != SplashPhase::kBeforeFirstPaint && m_launch) {
        m_launch->Start(m_hWnd, kLaunchEndedMessage);
    }
}

void CSplashDlg::OnLaunchEnded() {
    if (m_launch && m_launch->ended()) {
        m_launchStatus = m_launch->status();
        EndDialog(m_launchStatus);
    }
}

void CSplashDlg::OnEndSession(bool ending) {
    if (ending && m_launch) {
        m_launch->operations().EndSession();
    }
}

bool CSplashDlg::RunOnWindowThread(void (*work)(void* context), void* context) {
    if (m_owner.IsCurrent()) {
        work(context);
        return true;
    }
    WindowThreadWork waiting{work, context, {false}};
    m_work.store(&waiting);
    ::SendMessageA(m_window, kRunOnWindowThreadMessage, 0, reinterpret_cast<LPARAM>(&waiting));
    // Taken back unless a handler took it, so that nothing points at it any more.
    WindowThreadWork* expected = &waiting;
    if (m_work.compare_exchange_strong(expected, nullptr)) {
        return false; // no handler ran: the window is gone
    }
    // Taken on the window's thread. Normally by the message just sent, and so already run; a
    // message from elsewhere that carried the same address may have taken it first, and the
    // window's thread may still be running it, with this message handled inside it.
    while (!waiting.done.load()) {
        Sleep(1);
    }
    return true;
}

LRESULT CSplashDlg::OnRunOnWindowThread(LPARAM work) {
    auto* waiting = reinterpret_cast<WindowThreadWork*>(work);
    WindowThreadWork* expected = waiting;
    // Only the work waiting now, once: any other address is not dereferenced at all.
    if (waiting == nullptr || !m_work.compare_exchange_strong(expected, nullptr)) {
        return 0;
    }
    waiting->work(waiting->context);
    // The last use: the launch's thread may leave the frame that holds it as soon as it is set.
    waiting->done.store(true);
    return 1;
}
