/*
 * CWnd wraps the calls made on one window handle, and FindMessageEntry looks a message up through
 * a chain of maps linked by base, from the object's own class towards CWnd.
 */
#include "window.h"

const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message) {
    for (; map != nullptr; map = map->base) {
        // The first match, searching the most derived map first, wins, so a derived class replaces
        // a base handler; nullptr when no map in the chain has the message.
        for (std::size_t i = 0; i < map->count; ++i) {
            if (map->entries[i].message == message) {
                return &map->entries[i];
            }
        }
    }
    return nullptr;
}

// CWnd handles nothing itself: every message goes on to the window's default procedure.
const MessageMap CWnd::messageMap{nullptr, nullptr, 0};

const MessageMap* CWnd::GetMessageMap() const {
    return &messageMap;
}

// GetMessageMap is virtual, so the search starts at the dynamic class's map.
const MessageMapEntry* CWnd::FindMessageEntry(UINT message) const {
    return ::FindMessageEntry(GetMessageMap(), message);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ShowWindow(int showCommand) {
    return ::ShowWindow(m_hWnd, showCommand);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(m_hWnd);
}

HWND CWnd::SetCapture() {
    return ::SetCapture(m_hWnd);
}
