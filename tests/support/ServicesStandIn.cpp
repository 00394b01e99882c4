#include "tests/support/ServicesStandIn.h"

#include <utility>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"

namespace PwgTest {

namespace {

// One key folder for every stand-in of the process: the RSA keys are made once.
QString sharedKeyDir() {
    static QTemporaryDir s_keys(QDir::tempPath() + QStringLiteral("/pwg-standin-keys-XXXXXX"));
    return s_keys.path();
}

// Gives an empty array when the file can't be opened; start relies on this, as an empty text
// converts to port 0 and is refused.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ServicesStandIn::ServicesStandIn() = default;

ServicesStandIn::~ServicesStandIn() {
    stop();
}

// Stops an earlier run first, so an object can be started again. On failure it answers false and
// leaves the reason in the error string.
bool ServicesStandIn::start(const Options& options) {
    stop();
    m_error.clear();
    m_state =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pwg-standin-XXXXXX"));
    if (!m_state->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString portFile = m_state->filePath(QStringLiteral("https.port"));
    QStringList arguments{QStringLiteral(PWG_SERVICES_SCRIPT),
                          QStringLiteral("--state-dir"),
                          m_state->path(),
                          QStringLiteral("--port-file"),
                          portFile,
                          QStringLiteral("--key-dir"),
                          sharedKeyDir(),
                          QStringLiteral("--watch-stdin"),
                          QStringLiteral("--device-key-bits"),
                          QStringLiteral("1024"),
                          QStringLiteral("--cert-mode"),
                          options.certMode};
    // Added last, after the fixed arguments.
    arguments += options.extraArguments;

    m_process = std::make_unique<QProcess>();
    // Errors of the script appear in the test's own output, while its standard output goes to a
    // file, so no pipe has to be drained here.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(m_state->filePath(QStringLiteral("stdout.txt")));
    m_process->start(QStringLiteral(PWG_PYTHON3), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start the stand-in: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    const QDeadlineTimer deadline(options.startTimeout);
    // The port file is the sign that the script is ready; its absence means either still starting
    // or already ended, which the checks inside tell apart.
    while (!QFile::exists(portFile)) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the stand-in stopped at start, exit code %1")
                          .arg(m_process->exitCode());
            m_process.reset();
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("the stand-in did not write its port file in time");
            stop();
            return false;
        }
        // Serves as the pause between two looks at the file and also lets QProcess notice an exit
        // without an event loop; it returns early when the process ends.
        m_process->waitForFinished(25);
    }
    m_httpsPort = readFile(portFile).trimmed().toInt();
    m_controlPort = readFile(m_state->filePath(QStringLiteral("control.port"))).trimmed().toInt();
    // toInt gives 0 for text that is not a number, so an empty or broken port file ends here too.
    if (m_httpsPort <= 0 || m_controlPort <= 0) {
        m_error = QStringLiteral("unreadable port files");
        stop();
        return false;
    }
    return true;
}

// Safe to call when nothing runs, as start and the destructor do. Asks in growing steps: end of
// input, then terminate, then kill, which can take up to 10 + 5 + 5 = 20 seconds. The state folder
// goes last, once the process has had its chance to end.
void ServicesStandIn::stop() {
    if (m_control) {
        m_control->abort();
        m_control.reset();
    }
    if (m_process) {
        // The stand-in stops when its standard input ends.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(10000)) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }
    m_httpsPort = 0;
    m_controlPort = 0;
    m_state.reset();
}

bool ServicesStandIn::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

QString ServicesStandIn::stateDir() const {
    return m_state ? m_state->path() : QString();
}

QString ServicesStandIn::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
}

QString ServicesStandIn::url(const QString& path) const {
    return baseUrl() + path;
}

QString ServicesStandIn::caFile() const {
    return m_state->filePath(QStringLiteral("ca.pem"));
}

QList<QByteArray> ServicesStandIn::caCertificates() const {
    QList<QByteArray> certificates;
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(caFile(), QSsl::Pem)) {
        certificates.append(certificate.toDer());
    }
    return certificates;
}

QString ServicesStandIn::pinnedKeyFile() const {
    return m_state->filePath(QStringLiteral("pinned-key.pem"));
}

// The file holds the digest as hex text; the result is the raw bytes, half as many as the digits.
QByteArray ServicesStandIn::pinnedKeyDigest() const {
    return QByteArray::fromHex(
        readFile(m_state->filePath(QStringLiteral("pinned-key.sha256"))).trimmed());
}

PWG::WebserviceTlsSettings ServicesStandIn::tlsSettings() const {
    PWG::WebserviceTlsSettings settings;
    settings.extraCaCertificates = caCertificates();
    settings.pinnedServiceKeyDigest = pinnedKeyDigest();
    return settings;
}

void ServicesStandIn::applyOverrideUrls() const {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        return;
    }
    const struct {
        const char* key;
        const char* path;
    } overrides[] = {
        {SettingsKeys::VrdsRegisterDeviceOverrideUrl, "/VrdsProxy/registerDevice"},
        {SettingsKeys::VrdsGetDeviceCredentialsOverrideUrl, "/VrdsProxy/getDeviceCredentials"},
        {SettingsKeys::VrdsDisownMerloOverrideUrl, "/VrdsProxy/disownMerlo"},
        {SettingsKeys::PwgGetListOfOwnedDevicesOverrideUrl, "/GetListOfOwnedDevices"},
        {SettingsKeys::PwgGetUploadUrlOverrideUrl, "/GetUploadUrl"},
        {SettingsKeys::PwgPaperwingOverrideUrl, "/Paperwing"},
        {SettingsKeys::TodoGetItemsOverrideUrl, "/MerloTodoListProxy/getItems"},
        {SettingsKeys::TodoRemoveItemsOverrideUrl, "/MerloTodoListProxy/removeItems"},
        {SettingsKeys::MuvUploadMetricsOverrideUrl, "/DeviceEventProxy/MessageLogServlet"},
    };
    for (const auto& entry : overrides) {
        settings->setString(QLatin1String(entry.key), url(QLatin1String(entry.path)));
    }
}

// Sends one command and waits for its one-line reply. Failures on this side come back in the form
// {"ok": false, "error": text}, so callers need to look at "ok" only.
QJsonObject ServicesStandIn::control(const QJsonObject& command) {
    auto failure = [](const QString& text) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
    };
    if (m_controlPort <= 0) {
        return failure(QStringLiteral("not running"));
    }
    // The connection is reused between commands and made anew when it has dropped.
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) {
        m_control = std::make_unique<QTcpSocket>();
        m_control->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_controlPort));
        if (!m_control->waitForConnected(10000)) {
            return failure(QStringLiteral("control port: ") + m_control->errorString());
        }
    }
    // Compact JSON has no line breaks of its own, so the added newline marks the end of the
    // command.
    m_control->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_control->waitForBytesWritten(10000);
    const QDeadlineTimer deadline(30000);
    // A reply may arrive in pieces; reading starts once a whole line is there.
    while (!m_control->canReadLine()) {
        if (deadline.hasExpired() || !m_control->waitForReadyRead(int(deadline.remainingTime()))) {
            // Dropping the connection keeps a late reply from being read as the answer to the next
            // command.
            m_control.reset();
            return failure(QStringLiteral("no control reply"));
        }
    }
    return QJsonDocument::fromJson(m_control->readLine()).object();
}

QJsonObject ServicesStandIn::registerDevice(const QJsonObject& fields) {
    QJsonObject command = fields;
    // Set after the copy, so it replaces any "cmd" among the fields.
    command[QStringLiteral("cmd")] = QStringLiteral("register_device");
    return control(command);
}

QString ServicesStandIn::registerAndStoreDevice(const QJsonObject& fields,
                                                QJsonObject* credentials) {
    const QJsonObject device = registerDevice(fields);
    if (credentials != nullptr) {
        *credentials = device;
    }
    if (!device.value(QStringLiteral("ok")).toBool()) {
        return QStringLiteral("register_device: ") +
               device.value(QStringLiteral("error")).toString();
    }
    const std::pair<const char*, QString> values[] = {
        {PWG::SecureNames::DeviceSerialNumber, device[QStringLiteral("serial")].toString()},
        {PWG::SecureNames::DeviceName, device[QStringLiteral("device_name")].toString()},
        {PWG::SecureNames::UserName, device[QStringLiteral("user_name")].toString()},
        {PWG::SecureNames::DeviceToken, device[QStringLiteral("token")].toString()},
        {PWG::SecureNames::SigningKey, device[QStringLiteral("private_key")].toString()},
        {PWG::SecureNames::RegistrationTime, QString::number(QDateTime::currentSecsSinceEpoch())}};
    PWG::SecureStorage storage;
    for (const auto& [name, value] : values) {
        if (!storage.setValue(QLatin1String(name), value)) {
            // Stops at the first value that can't be stored; those before it stay stored.
            return QStringLiteral("storing ") + QLatin1String(name);
        }
    }
    return QString();
}

bool ServicesStandIn::fault(const QJsonObject& fault) {
    QJsonObject command = fault;
    command[QStringLiteral("cmd")] = QStringLiteral("fault");
    return control(command).value(QStringLiteral("ok")).toBool();
}

// An empty path asks for the requests without a filter. A failed command also gives an empty
// array, just like no requests.
QJsonArray ServicesStandIn::requests(const QString& path) {
    QJsonObject command{{QStringLiteral("cmd"), QStringLiteral("requests")}};
    if (!path.isEmpty()) {
        command[QStringLiteral("path")] = path;
    }
    return control(command).value(QStringLiteral("requests")).toArray();
}

ServicesStandIn* StandInTest::s_standIn = nullptr;

void StandInTest::SetUpTestSuite() {
    s_standIn = new ServicesStandIn;
    ASSERT_TRUE(s_standIn->start()) << s_standIn->errorString().toStdString();
}

void StandInTest::TearDownTestSuite() {
    // The destructor stops the child process.
    delete s_standIn;
    s_standIn = nullptr;
}

// Clears faults and records so that one test does not see what another left behind, while the
// process itself keeps running.
void StandInTest::resetStandIn() {
    ASSERT_NE(s_standIn, nullptr);
    ASSERT_TRUE(s_standIn->isRunning());
    s_standIn->control({{"cmd", "clear_faults"}});
    s_standIn->control({{"cmd", "clear_records"}});
}

} // namespace PwgTest
