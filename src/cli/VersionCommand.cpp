// "--version": the program version and licence, then the media libraries and SDL2 as this installation
// loads them, with their versions, licences and addresses.
#include "CliSupport.h"
#include "Commands.h"

#include "base/FFBaseComponent.h"
#include "base/LibraryCredits.h"

#include <QCoreApplication>

namespace vx::cli {

// Silences the engine log, then reads the library credits from the application directory. It
// prints the name and version, the licence and a blank line, followed by one aligned row per
// library.
int RunVersion() {
    SilenceEngineLog();
    const TLibraryCredits credits = ReadLibraryCredits(QCoreApplication::applicationDirPath().toStdString());
    WriteLine(stdout, QStringLiteral("%1 %2").arg(QLatin1String(ProgramName), QLatin1String(EngineVersion)));
    WriteLine(stdout, QLatin1String(ProgramLicence));
    WriteLine(stdout, QString());
    WriteLine(stdout, credits.MediaRelease.empty()
                          ? QStringLiteral("Libraries:")
                          : QStringLiteral("Libraries (FFmpeg %1):").arg(FromUtf8(credits.MediaRelease)));
    for (const TLibraryCredit& library : credits.Libraries) {
        const QString name = FromUtf8(library.Name).leftJustified(14);
        // An empty version marks a library that did not load, and its row shows the error instead
        // of version, licence and link. Names are padded to 14 characters, versions to 10 and
        // licences to 25.
        if (library.Version.empty())
            WriteLine(stdout, QStringLiteral("  %1 not loaded: %2").arg(name, FromUtf8(library.Error)));
        else
            WriteLine(stdout, QStringLiteral("  %1 %2 %3 %4")
                                  .arg(name, FromUtf8(library.Version).leftJustified(10),
                                       FromUtf8(library.License).leftJustified(25), FromUtf8(library.Link)));
    }
    return ExitDone;
}

} // namespace vx::cli
