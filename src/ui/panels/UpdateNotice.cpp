/*
 * Turns the latest release into a notice and shows it as a modal alert with two buttons. The first
 * button opens the platform download page when one is given, otherwise the release notes; the
 * second opens the release notes. A button whose page is empty gets a neutral label and opens
 * nothing.
 */
#include "ui/panels/UpdateNotice.h"

#include "platform/DesktopLauncher.h"

namespace wendloft::ui
{
UpdateNotice UpdateNotice::about(const updates::Latest& latest)
{
    UpdateNotice notice;
    const bool platformDownload = latest.macDownloadUrl.isNotEmpty();
    notice.firstPage = platformDownload ? latest.macDownloadUrl : latest.releaseNotesUrl;
    notice.secondPage = latest.releaseNotesUrl;
    notice.title = "Wendloft " + latest.version + " is out";
    notice.message = juce::String("You have ") + updates::currentVersion
                     + ". The download page opens in your browser; Wendloft itself downloads nothing.";
    // The checksum is shown only with a platform download that has one.
    if (platformDownload && latest.macSha256.isNotEmpty())
        notice.message << "\n\nSHA-256 of the download: " << latest.macSha256;
    notice.firstButton = notice.firstPage.isNotEmpty() ? "Open the download page" : "OK";
    notice.secondButton = notice.secondPage.isNotEmpty() ? "What's new" : "Not now";
    return notice;
}

void UpdateNotice::show(juce::Component* owner) const
{
    // An alert box of our own rather than JUCE's two-button box, which gives Escape the second
    // button: closing the notice must open no page.
    auto* box = new juce::AlertWindow(title, message, juce::MessageBoxIconType::InfoIcon, owner);
    box->addButton(firstButton, 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton(secondButton, 2);
    // The callback holds its own copy of the notice, and the box deletes itself when dismissed.
    box->enterModalState(true, juce::ModalCallbackFunction::create([notice = *this](int button) { notice.pressed(button); }),
                         true);
}

void UpdateNotice::pressed(int button) const
{
    // Any result other than 1 or 2 gives an empty page, so nothing opens.
    const auto& page = button == 1 ? firstPage : button == 2 ? secondPage : juce::String();
    if (page.isNotEmpty())
        platform::openWithDesktop(page);
}
} // namespace wendloft::ui
