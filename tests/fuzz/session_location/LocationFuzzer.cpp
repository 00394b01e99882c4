// A stored place restored from an arbitrary state stream in the window's
// session over a fixture book: the first byte chooses how (the state read
// in place, or the place reopened as the history reopens it, with or
// without its own suffix), the rest is the stream. The session must stay
// on a page of the book, and the popup block search must stay inside it.
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstdint>
#include <string>

namespace {

using fuzzsupport::check;

struct Setup {
    ReaderApp app;
    PrimaryReadingSession* session = nullptr;
    OebUrl address;
    int32_t textLength = 0;

    Setup() {
        const std::string path = fuzzsupport::scratchPath("session-location", ".prc");
        std::string html = "<html><head><title>Fuzz</title></head><body>";
        for (uint32_t i = 0; i < 12; ++i)
            html += "<p>" + fixtures::generateProse(300, i + 1) + "</p>";
        html += "</body></html>";
        fixtures::VelaBookSpec spec;
        spec.text = html;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        check(fuzzsupport::writeInput(path, file.data(), file.size()));
        check(!createReaderApp(&app));
        check(!openBookInApp(&app, new SessionHostObject()));
        session = app.mainSession();
        check(session && session->start(true));
        setLayoutViewSize(320, 240, session->layout(), 0, session);
        NavigateStatus status;
        const std::u16string wide = fuzzsupport::widePath(path);
        check(session->navigate(WideString(wide.c_str()), true, status));
        address = session->url();
        textLength = session->book()->textLength();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    if (size < 1)
        return 0;
    PrimaryReadingSession* session = setup->session;
    ReadingLocation location;
    location.url = setup->address;
    if (data[0] & 2)
        location.url.fragment = WideString(u"##-pos700");
    location.textPosition = (data[0] >> 2) * 97;
    location.viewPosition = data[0] >> 4;
    location.state.writeBytes(static_cast<uint32_t>(size - 1), data + 1);

    if (data[0] & 1)
        session->navigation().openLocation(location, true);
    else
        session->navigation().restoreLocation(location);
    check(session->hasBook());
    const int32_t position = session->currentPosition();
    check(position >= 0 && position <= setup->textLength);
    session->drawing().layoutPage(0);

    location.state.rewind();
    const int64_t popup = findPopupBlock(location.state);
    check(popup == -1 || (popup >= 16 && popup <= static_cast<int64_t>(location.state.length())));
    session->history().clear();
    return 0;
}
