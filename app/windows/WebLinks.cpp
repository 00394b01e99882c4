/*
 * Joins fixed paths to the one site constant, so moving the site means changing kMakerSite alone;
 * the feedback mailbox is a complete literal and does not pass through onMakerSite.
 */
#include "app/windows/WebLinks.h"

namespace PWG {
namespace WebLinks {

namespace {
const char kMakerSite[] = "https://www.tarvel.example";
// The path must start with a slash: the site constant ends without one and the two are joined as
// they are.
QString onMakerSite(const char* path) {
    return QLatin1String(kMakerSite) + QLatin1String(path);
}
} // namespace

QString forgotPasswordPage() {
    return onMakerSite("/account/forgot-password");
}
QString signInPage() {
    return onMakerSite("/account/sign-in");
}
QString termsOfUsePage() {
    return onMakerSite("/paperwing/terms-of-use");
}
QString helpPage() {
    return onMakerSite("/paperwing/getting-started");
}
QString feesHelpPage() {
    return onMakerSite("/help/delivery-fees");
}
QString deviceManagementPage() {
    return onMakerSite("/account/devices");
}
QString personalDocumentSettingsPage() {
    return onMakerSite("/account/personal-documents");
}
QString noticePage() {
    return onMakerSite("/paperwing/notices");
}
QString contactUsPage() {
    return onMakerSite("/help/contact-us");
}
QString feedbackMailbox() {
    return QStringLiteral("paperwing-feedback@tarvel.example");
}

} // namespace WebLinks
} // namespace PWG
