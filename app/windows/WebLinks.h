#pragma once

#include <QString>

// The web pages and the mailbox that the windows show as links. They are values of the
// program's configuration, kept together here so that every window links to the same page.
namespace PWG {
namespace WebLinks {

// The maker's page for a forgotten account password.
QString forgotPasswordPage();
// The maker's page for signing in or creating an account.
QString signInPage();
// The product's terms of use.
QString termsOfUsePage();
// The product's help page, the "Getting Started Guide".
QString helpPage();
// The maker's help page on delivery fees of the cellular channel.
QString feesHelpPage();
// The maker's page for managing the user's devices.
QString deviceManagementPage();
// The maker's page of the user's personal-document settings.
QString personalDocumentSettingsPage();
// The product's notices (third-party software).
QString noticePage();
// The maker's contact page.
QString contactUsPage();
// The product's feedback mailbox: an address, without "mailto:".
QString feedbackMailbox();

} // namespace WebLinks
} // namespace PWG
