// An icon in the notification area for the life of the object. The virtual desktop hides a tray
// without icons whenever the screen mode changes, which would hide the taskbar behind the back of
// whatever a test watches; with an icon it stays as the program under test left it. The icon's
// window belongs to the thread that makes the object. Link shell32.
#pragma once

#include <windows.h>

#include <shellapi.h>

class TrayIcon {
  public:
    TrayIcon() {
        data_.cbSize = sizeof data_;
        data_.hWnd = owner_;
        data_.uID = 1;
        data_.uFlags = NIF_ICON;
        data_.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512)); // IDI_APPLICATION
        added_ = Shell_NotifyIconA(NIM_ADD, &data_) != FALSE;
    }
    ~TrayIcon() {
        if (added_) {
            Shell_NotifyIconA(NIM_DELETE, &data_);
        }
        DestroyWindow(owner_);
    }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool added() const { return added_; }

  private:
    HWND owner_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    NOTIFYICONDATAA data_{};
    bool added_ = false;
};
