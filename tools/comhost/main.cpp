// comhost: a command-line host for COM modules.
//   comhost register FILE | unregister FILE
//   comhost regquery KEY [NAME] | regdelete KEY
//   comhost run [FILE]
// Controls need a QApplication; comhost shows no window, so it renders
// offscreen unless told otherwise.
#include "creation.h"
#include "errorinfo.h"
#include "registry.h"
#include "scriptrunner.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <cstdio>

using namespace qelcom;

namespace {

// The text beside a code, as member errors print it. Registration's own
// codes share their numbers with the connection codes, so they are told here.
QString codeText(HRESULT h) {
    if (h == S_OK) return systemMessage(0);
    if (h == SELFREG_E_TYPELIB)
        return QStringLiteral("The type library could not be registered or unregistered.");
    if (h == SELFREG_E_CLASS)
        return QStringLiteral("A class could not be registered or unregistered.");
    return errorMessage(h);
}

QString codeLine(HRESULT h) {
    QString line = QStringLiteral("0x") +
                   QStringLiteral("%1").arg(uint32_t(h), 8, 16, QLatin1Char('0')).toUpper();
    if (const QString text = codeText(h); !text.isEmpty()) line += u' ' + text;
    return line;
}

int usage() {
    std::fputs(
        "usage: comhost register FILE | unregister FILE | regquery KEY [NAME] | "
        "regdelete KEY | run [FILE]\n",
        stderr);
    return 2;
}

int registration(const QString& file, bool add, QTextStream& out) {
    const LoadedModule* m = nullptr;
    HRESULT h = loadModule(file, &m);
    if (FAILED(h)) {
        QTextStream(stderr) << lastModuleError() << '\n';
    } else {
        auto entry = add ? m->registerServer : m->unregisterServer;
        h = entry ? entry() : hresultFromWin32(ERROR_PROC_NOT_FOUND);
    }
    out << codeLine(h) << '\n';
    return h == S_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A file that outgrows the file-size limit fails its write, which the
    // library reports, rather than ending the host.
    std::signal(SIGXFSZ, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();

    if ((command == u"register" || command == u"unregister") && args.size() == 1)
        return registration(args[0], command == u"register", out);

    if (command == u"regquery" && (args.size() == 1 || args.size() == 2)) {
        const auto value = regQueryValue(args[0], args.value(1));
        if (!value) {
            // The key alone, without its default value, still exists.
            if (args.size() == 1 && regKeyExists(args[0])) {
                out << '\n';
                return 0;
            }
            return 1;
        }
        out << value->toString() << '\n';
        return 0;
    }

    if (command == u"regdelete" && args.size() == 1) {
        const HRESULT h = regDeleteKey(args[0]);
        if (FAILED(h)) out << codeLine(h) << '\n';
        return FAILED(h) ? 1 : 0;
    }

    if (command == u"run" && args.size() <= 1) {
        QFile file;
        bool opened = args.isEmpty() ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(args[0]), file.open(QIODevice::ReadOnly));
        if (!opened) {
            QTextStream(stderr) << "comhost: cannot read " << args.value(0) << '\n';
            return 2;
        }
        QTextStream in(&file);
        ScriptRunner runner(out);
        bool allOk = true;
        QString line;
        while (in.readLineInto(&line)) {
            allOk = runner.runLine(line) && allOk;
            out.flush();
        }
        return allOk ? 0 : 1;
    }
    return usage();
}
