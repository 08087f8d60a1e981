#pragma once

#include <memory>
#include <wx/app.h>

#include "app/WxUiBridge.h"
#include "connection/QuarnDoc.h"
#include "platform/Keyring.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "widgets/EventLoop.h"

class CMainFrame;
class CCertificateService;

// The application object: the settings store, the document, the main window.
class CQuarnApp final : public wxApp {
public:
    // Before the toolkit starts: the display backend (PreferX11UnderWayland).
    CQuarnApp();
    ~CQuarnApp() override;
    bool OnInit() override;
    int OnExit() override;

private:
    bool choseX11 = false;
    CWxMessageService messageService;
    CWxStatusBarTarget statusBarTarget;
    CWxEventPump eventPump;
    std::unique_ptr<platform::CSingleInstance> instance;
    std::unique_ptr<platform::CSettingsStore> store;
    std::unique_ptr<platform::CKeyring> keyring;
    std::unique_ptr<CCertificateService> certificates;
    std::unique_ptr<CQuarnDoc> document;
};

// The window thread's services for the core: waits that run the event loop,
// and the tracking of the window in front. Called once on the window thread.
void InstallWindowThreadServices(platform::IEventPump& pump);

// Start-up shared by the program and its tests: document, hidden frame and
// view, the saved layout, show, then Connect posted.
CMainFrame* StartMainWindow(CQuarnDoc& document, CWxStatusBarTarget& statusTarget,
                            platform::CSettingsStore& store);
