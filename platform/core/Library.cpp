#include "Library.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <utility>

namespace platform {

namespace {

// Any address inside this module: the anchor of the module-folder search.
void anchorOfThisModule() {}

QString loaderError() {
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

// The entry of `dir` named `name`, found without regard to letter case.
QString findInFolder(const QString &dir, const QString &name) {
    const QString exact = dir + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::System, QDir::Name);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + u'/' + e;
    return QString();
}

} // namespace

Library::~Library() {
    unload();
}

Library::Library(Library &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_fileName(std::move(other.m_fileName)),
      m_error(std::move(other.m_error)) {}

Library &Library::operator=(Library &&other) noexcept {
    if (this != &other) {
        unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_fileName = std::move(other.m_fileName);
        m_error = std::move(other.m_error);
    }
    return *this;
}

QString Library::platformFileName(const QString &name) {
    if (!name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        return name;
    const qsizetype slash = name.lastIndexOf(u'/') + 1;
    QString base = name.mid(slash, name.size() - slash - 4);
    if (!base.startsWith(QLatin1String("lib")))
        base.prepend(QLatin1String("lib"));
    return name.left(slash) + base + QLatin1String(".so");
}

QString Library::moduleFileName(const void *address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return QString();
    // The main program is reported by the name it was started with (maybe relative), so it is
    // told apart by its load address and named through /proc.
    Dl_info mainInfo{};
    const auto *mainHeaders = reinterpret_cast<const void *>(getauxval(AT_PHDR));
    const bool isMain =
        mainHeaders && dladdr(mainHeaders, &mainInfo) && mainInfo.dli_fbase == info.dli_fbase;
    if (isMain || !*info.dli_fname)
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

Library Library::load(const QString &name) {
    return load(name, reinterpret_cast<const void *>(&anchorOfThisModule));
}

Library Library::load(const QString &name, const void *anchor) {
    Library lib;
    const QString file = platformFileName(name);
    if (file.isEmpty()) {
        lib.m_error = QStringLiteral("Cannot load a library without a name");
        return lib;
    }
    QStringList attempts;
    if (!file.contains(u'/')) {
        const QString folder = QFileInfo(moduleFileName(anchor)).absolutePath();
        const QString local = findInFolder(folder, file);
        if (!local.isEmpty())
            attempts << local;
    }
    attempts << file;
    QString firstError;
    for (const QString &candidate : attempts) {
        dlerror();
        if (void *h = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL)) {
            lib.m_handle = h;
            // The file as the loader found it (the system search gives only a name).
            link_map *map = nullptr;
            lib.m_fileName =
                dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name
                    ? QString::fromLocal8Bit(map->l_name)
                    : candidate;
            return lib;
        }
        // A library that exists but fails to load says more than a later "not found".
        if (firstError.isEmpty())
            firstError = loaderError();
    }
    lib.m_error = QStringLiteral("Cannot load library %1: %2").arg(name, firstError);
    return lib;
}

void *Library::symbol(const char *name) {
    if (!m_handle) {
        m_error =
            QStringLiteral("Cannot look up %1: no library is loaded").arg(QLatin1String(name));
        return nullptr;
    }
    dlerror();
    void *p = dlsym(m_handle, name);
    if (!p)
        m_error = QStringLiteral("Cannot find %1 in %2: %3")
                      .arg(QLatin1String(name), m_fileName, loaderError());
    return p;
}

void Library::unload() {
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

} // namespace platform
