/*
 * Starts and stops the program around the toolkit. The constructor settles the display backend
 * before GTK starts. OnInit installs the window-thread services, finds the settings, keeps to one
 * running copy, then builds the settings store, certificate trust, keyring and document before
 * opening the main window. OnExit takes these down again, clearing each global pointer.
 */
#include "app/QuarnApp.h"

#include <wx/toplevel.h>
#include <wx/utils.h>

#include "app/AssertHandler.h"
#include "app/CertificateService.h"
#include "app/DisplayBackend.h"
#include "app/MainFrame.h"
#include "app/SecurityQuestions.h"
#include "browser/QuarnView.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/KeyringMigration.h"
#include "widgets/FrontWindow.h"

void InstallWindowThreadServices(platform::IEventPump& pump) {
    TrackFrontWindow();
    platform::SetWindowThread();
    platform::SetEventPump(&pump);
}

CMainFrame* StartMainWindow(CQuarnDoc& document, CWxStatusBarTarget& statusTarget,
                            platform::CSettingsStore& store) {
    document.connection.SetDowngradeQuestion(&AskDowngrade);
    // The order matters: the layout is placed before Show maps the window, maximising waits until
    // it is shown, and Connect waits for the map.
    auto* frame = new CMainFrame(document, statusTarget, store);
    frame->RestoreLayout();
    frame->Show();
    frame->RestoreMaximized();
    frame->ConnectWhenShown();
    return frame;
}

CQuarnApp::CQuarnApp() : choseX11(PreferX11UnderWayland()) {}

CQuarnApp::~CQuarnApp() = default;

bool CQuarnApp::OnInit() {
    // Cleared only when this program set it, so a backend the user chose is still passed on to
    // child programs.
    if (choseX11) {
        ForgetChosenBackend();
    }
    InstallStderrAssertHandler();
    platform::SetMessageService(&messageService);
    InstallWindowThreadServices(eventPump);
    const platform::CSettingsStore::Location settings = platform::CSettingsStore::FindLocation();
    // An empty problem means a settings file location was found; otherwise OnInit returns false
    // and the program ends.
    if (!settings.problem.empty()) {
        // Never somewhere shared such as /tmp: the settings hold the sites.
        platform::ShowMessage(L"Pellix FTP cannot start.\n\n" + settings.problem +
                                  L" Set HOME to your home folder (or XDG_CONFIG_HOME to a folder "
                                  L"for settings) and start the program again.",
                              platform::ProgramCaption(), platform::MbIconError);
        return false;
    }
    // One copy on these settings: a second start brings the first to the front.
    instance = std::make_unique<platform::CSingleInstance>(settings.file.parent_path());
    // A second start on the same settings folder asks the first to raise itself and returns false.
    if (!instance->First()) {
        instance->AskFirstToRaise();
        return false;
    }
    // The callback reaches the windows only through CallAfter, so the raising runs from the event
    // loop.
    instance->Listen([] {
        if (wxTheApp) {
            wxTheApp->CallAfter([] {
                if (wxWindow* top = wxTheApp->GetTopWindow()) {
                    if (auto* frame = wxDynamicCast(top, wxTopLevelWindow)) {
                        // A minimised main window is restored first, since raising alone leaves it
                        // iconised.
                        frame->Iconize(false);
                    }
                    top->Raise();
                }
                // A dialog open over it (the Site Manager) comes first.
                if (wxWindow* front = FrontWindow()) {
                    front->Raise();
                }
            });
        }
    });
    // The store comes first: the certificate service and the document take it by reference, and
    // the keyring is set before migration is offered.
    store = std::make_unique<platform::CSettingsStore>(settings.file);
    platform::SetSettingsStore(store.get());
    certificates = std::make_unique<CCertificateService>(*store);
    keyring = std::make_unique<platform::CKeyring>();
    platform::SetKeyring(keyring.get());
    document = std::make_unique<CQuarnDoc>(*store);
    OfferKeyringMigration(document->connection.Sites());
    document->openedCopies.UseFolder(platform::ToUtf8(PrivateTempDirectory()));
    StartMainWindow(*document, statusBarTarget, *store);
    return true;
}

int CQuarnApp::OnExit() {
    instance.reset();
    // The document goes before the certificates, keyring and store it may still use while saying
    // QUIT.
    document.reset(); // sends QUIT when still connected
    certificates.reset();
    // The global keyring pointer is cleared before the keyring it points to is destroyed.
    platform::SetKeyring(nullptr);
    keyring.reset();
    platform::SetSettingsStore(nullptr);
    platform::SetEventPump(nullptr);
    platform::SetMessageService(nullptr);
    return wxApp::OnExit();
}
