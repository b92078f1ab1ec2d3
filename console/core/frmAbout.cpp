/*
 * Builds the About box: a drawn clock emblem, the title, version, description, a separator and two
 * buttons, arranged in nested layouts. The version label starts with a placeholder that Form_Load
 * replaces with the build's version numbers. OK (and Esc, which is routed to it) unloads the
 * window through Form. System Info tries a fixed list of desktop tools and falls back to a message
 * box. showAboutBox gets the single instance through form<frmAbout>(), so after each OK the next
 * call builds and loads a new box.
 */
#include "frmAbout.h"

#include "sharedstate.h"
#include "uiservices.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {
namespace {

// A plain clock face; the box needs an emblem and we ship no image files.
QPixmap emblem() {
    // Translating to (32, 32) puts the origin at the centre. The face's radius 29 plus half the
    // 3-pixel pen reaches 30.5, which stays inside the 32-pixel half-width.
    QPixmap pm(64, 64);
    // The transparent fill lets the corners outside the circle show the dialog's background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(32, 32);
    p.setPen(QPen(QColor(0x1f, 0x3a, 0x68), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 29, 29);
    // The marks go every 30 degrees. Hours 0, 3, 6 and 9 (h % 3 == 0) run from radius 25 in to 19,
    // six pixels, and the others run to 22, three pixels.
    for (int h = 0; h < 12; ++h) {
        // rotate() is given the absolute angle h * 30, so the transform must be restored after
        // each mark; otherwise the angles would add up (0, 30, 90, 180 and so on).
        p.save();
        p.rotate(h * 30.0);
        p.drawLine(QPointF(0, -25), QPointF(0, h % 3 == 0 ? -19 : -22));
        p.restore();
    }
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(9, -9));  // hour hand at half past one
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    // The thinner minute hand points straight down (positive y), the half-hour position, and is 20
    // pixels long.
    p.drawLine(QPointF(0, 0), QPointF(0, 20));
    return pm;
}

}  // namespace

// Each arg() fills the next placeholder in turn, so (2, 10, 3) gives "Version 2.10.3".
QString aboutVersionText(int major, int minor, int revision) {
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

frmAbout::frmAbout(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Velmora Wireless Clock System"));

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(emblem());
    Picture1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblTitle = new QLabel(QStringLiteral("Velmora Wireless Clock System"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    // The title is scaled from the inherited size, so a 9-point default becomes 12.6 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);

    // This is placeholder text; Form_Load sets the real version.
    lblVersion = new QLabel(QStringLiteral("Version 1.0.0"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    lblDescription = new QLabel(
        QStringLiteral(
            "This program sends commands to Velmora Wireless Master Clocks.  A Windows 32 "
            "bit computing environment is required."),
        this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);

    // A sunken line draws as the two-line separator.
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);

    lblDisclaimer = new QLabel(QStringLiteral("Velmora Clock Systems"), this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(QStringLiteral("OK"));
    // As the default button, OK takes Enter, and setEscapeButton sends Esc to it too, so either
    // key unloads the box.
    cmdOK->setDefault(true);
    setEscapeButton(cmdOK);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setAccessibleName(QStringLiteral("System Info..."));
    // Without autoDefault, focusing System Info does not make it the Enter target, so Enter keeps
    // pressing OK.
    cmdSysInfo->setAutoDefault(false);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addSpacing(8);
    texts->addWidget(lblDescription);
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(Picture1, 0, Qt::AlignTop);
    // Stretch 1 gives any extra width to the texts, while the emblem keeps its size at the top.
    top->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);

    auto* bottom = new QHBoxLayout;
    // The disclaimer takes the spare width, which keeps the stacked buttons at the right edge.
    bottom->addWidget(lblDisclaimer, 1, Qt::AlignTop);
    bottom->addLayout(buttons);

    // Passing this installs the outer layout on the dialog, and the nested layouts hang under it.
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(Line1);
    all->addLayout(bottom);
    resize(480, 240);

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

void frmAbout::Form_Load() {
    // This runs once per instance through ensureLoaded, so each new box shows the current build's
    // numbers.
    lblVersion->setText(aboutVersionText(QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_PATCH));
}

void frmAbout::cmdOK_Click() {
    // unload() hides the box and lets the object go, and the next showAboutBox creates a fresh
    // one.
    unload();
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

QStringList frmAbout::sysInfoPrograms() {
    return {QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("gnome-system-monitor")};
}

void frmAbout::StartSysInfo() {
    // The tools are tried in list order, and the first one that is available and starts ends the
    // search.
    for (const QString& program : sysInfoPrograms()) {
        if (!ui().programAvailable(program)) continue;
        if (ui().startProgram(program, {})) return;
        break;  // found but would not start: same answer as none found
    }
    // This is reached when no tool is available, or when the first available one fails to start.
    msgBox(QStringLiteral("System Information Is Unavailable At This Time"), MbOkOnly,
           QString::fromLatin1(kAppTitle));
}

void showAboutBox(QWidget* owner) {
    form<frmAbout>()->showModal(owner);
}

}  // namespace qel
