#include <Foundation/NSUserDefaults.h>

#include <Foundation/NSException.h>
#include <Foundation/NSPropertyList.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CFBundleIdentifier of the bundle the program runs from (X.ext/Contents/Linux/program).
QString BundleIdentifier(const QString &program) {
    const QFileInfo info(program);
    QDir folder = info.absoluteDir();  // Contents/Linux
    if (folder.dirName() != QLatin1String("Linux") || !folder.cdUp() || folder.dirName() != QLatin1String("Contents"))
        return QString();
    QFile plist(folder.filePath(QStringLiteral("Info.plist")));
    if (!plist.open(QIODevice::ReadOnly)) return QString();
    const QVariant contents = NSPropertyListSerialization::propertyListWithData(plist.read(1 << 20));
    return contents.toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
}

QString ProgramPath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

QString StandardIdentifier() {
    const QString program = ProgramPath();
    QString identifier = BundleIdentifier(program);
    if (identifier.isEmpty() && QCoreApplication::instance() != nullptr && !QCoreApplication::applicationName().isEmpty()) {
        identifier = QCoreApplication::applicationName();
        if (!QCoreApplication::organizationDomain().isEmpty())
            identifier = QCoreApplication::organizationDomain() + u'.' + identifier;
    }
    if (identifier.isEmpty()) identifier = QFileInfo(program).fileName();
    if (identifier.isEmpty()) identifier = QStringLiteral("lumora");
    return identifier;
}

QString ConfigFolder() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return QString::fromLocal8Bit(config);
    return QDir::homePath() + QStringLiteral("/.config");
}

bool IsNumber(const QVariant &value) {
    const int type = value.metaType().id();
    return type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Float ||
           type == QMetaType::Long || type == QMetaType::ULong || type == QMetaType::Short || type == QMetaType::UShort;
}

// A number, or a string read as a number; nothing otherwise.
std::optional<double> NumberOf(const QVariant &value) {
    if (IsNumber(value)) return value.toDouble();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1.0;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok) return number;
    }
    return std::nullopt;
}

// The largest settings file read: a bigger one is taken for damaged, not read into memory.
constexpr qint64 kMaxSettingsFileSize = qint64(16) << 20;

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A settings file as a dictionary; nothing when it is missing or cannot be read (error says
// why). Only a regular file of at most kMaxSettingsFileSize is read: a FIFO, a device (a link
// to /dev/zero never ends) or a folder is never opened.
std::optional<QVariantMap> ReadSettings(const QString &path, QString *error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        *error = ErrnoText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // Non-blocking and checked again once open: what was looked at may have been replaced.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = ErrnoText(errno);
        return std::nullopt;
    }
    QFile file;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("not a regular file");
        ::close(descriptor);
        return std::nullopt;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(descriptor);
        return std::nullopt;
    }
    QByteArray data;
    if (info.st_size <= kMaxSettingsFileSize) {
        data = file.read(info.st_size + 1);
        // Grown since it was looked at: read on, up to the limit.
        if (data.size() > info.st_size) data += file.read(kMaxSettingsFileSize + 1 - data.size());
    }
    if (info.st_size > kMaxSettingsFileSize || data.size() > kMaxSettingsFileSize) {
        *error = QStringLiteral("larger than %1 MB").arg(kMaxSettingsFileSize >> 20);
        return std::nullopt;
    }
    const QVariant contents = NSPropertyListSerialization::propertyListWithData(data, nullptr, error);
    if (contents.metaType().id() != QMetaType::QVariantMap) {
        if (error->isEmpty()) *error = QStringLiteral("not a dictionary");
        return std::nullopt;
    }
    return contents.toMap();
}

// A byte-for-byte copy of a regular file that its owner can read and write, made under a new
// name (never over anything); errno is left telling why when it fails.
bool CopyReadable(const QByteArray &from, const QByteArray &to) {
    const int source = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat info;
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(source);
        errno = EINVAL;
        return false;
    }
    const int target = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        errno = error;
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = ::write(target, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = false;
            else done += put;
        }
        if (!ok) break;
    }
    const int error = errno;
    if (::close(target) != 0) ok = false;
    ::close(source);
    if (!ok) {
        ::unlink(to.constData());
        errno = error;
    }
    return ok;
}

// Keeps what could not be read under a dated name beside it, never replacing anything. The
// name it was kept under; empty if none.
//  - A regular file (or a link to one) its owner may read: a hard link to it (no copy, the
//    same bytes; the settings file is then replaced by a new file, not rewritten), else a copy.
//  - A regular file its owner may not read (mode 000): a copy the owner can read; when even
//    that cannot be read, a hard link given owner read and write.
//  - Anything else (a FIFO, a device or a link to one, a folder): moved aside untouched, never
//    opened, so that the settings file is made anew in its place (and not written through a
//    link into a device).
QString KeepDamagedFile(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry, target;
    if (::lstat(name.constData(), &entry) != 0) return QString();
    const bool resolved = ::stat(name.constData(), &target) == 0;
    const bool regular = resolved && S_ISREG(target.st_mode);
    const bool ownerReads = regular && (target.st_mode & S_IRUSR) != 0;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = path + u'.' + stamp + (attempt > 0 ? QStringLiteral("-%1").arg(attempt) : QString()) +
                             QStringLiteral(".damaged");
        const QByteArray keptName = QFile::encodeName(kept);
        struct stat existing;
        if (::lstat(keptName.constData(), &existing) == 0) continue;
        if (!regular) {
            if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, keptName.constData(), RENAME_NOREPLACE) == 0) return kept;
            if (errno == EEXIST) continue;
            // A file system without RENAME_NOREPLACE: the name was free a moment ago.
            if (errno == EINVAL && ::rename(name.constData(), keptName.constData()) == 0) return kept;
            return QString();
        }
        if (ownerReads) {
            if (::linkat(AT_FDCWD, name.constData(), AT_FDCWD, keptName.constData(), AT_SYMLINK_FOLLOW) == 0) return kept;
            if (errno == EEXIST) continue;
        }
        if (CopyReadable(name, keptName)) return kept;
        if (errno == EEXIST) continue;
        if (ownerReads) return QString();
        // Unreadable to this user: kept by a link that its owner may read from now on.
        if (::linkat(AT_FDCWD, name.constData(), AT_FDCWD, keptName.constData(), AT_SYMLINK_FOLLOW) == 0) {
            ::chmod(keptName.constData(), (target.st_mode & 07777) | S_IRUSR | S_IWUSR);
            return kept;
        }
        if (errno == EEXIST) continue;
        return QString();
    }
    return QString();
}

// Replaces the file by a new one (QSaveFile: written beside it, then renamed over it; through a
// link, over the link's target). A name that leads to something other than a regular file or
// a folder (a FIFO, a device, a link to one) is taken away first, so that nothing is ever
// written in a device's place.
bool WriteSettingsFile(const QString &path, const QByteArray &data, QString *error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat target;
    if (::stat(name.constData(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode) &&
        ::unlink(name.constData()) != 0) {
        *error = ErrnoText(errno);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

NSUserDefaults &NSUserDefaults::standardUserDefaults() {
    static NSUserDefaults *defaults = new NSUserDefaults(StandardIdentifier());
    return *defaults;
}

NSUserDefaults::NSUserDefaults(const QString &applicationIdentifier) : mIdentifier(applicationIdentifier) {
    if (mIdentifier.isEmpty() || mIdentifier.contains(u'/') || mIdentifier == QLatin1String(".") ||
        mIdentifier == QLatin1String(".."))
        NSException::raise(NSInvalidArgumentException,
                           QStringLiteral("NSUserDefaults: \"%1\" is not an application identifier").arg(mIdentifier));
}

QString NSUserDefaults::filePath() const { return ConfigFolder() + u'/' + mIdentifier + QStringLiteral(".plist"); }

QString NSUserDefaults::backupFilePath() const { return filePath() + QStringLiteral(".backup"); }

void NSUserDefaults::loadLocked() {
    if (mLoaded) return;
    mLoaded = true;
    const QString path = filePath();
    if (!QFileInfo::exists(path)) return;
    QString error;
    if (std::optional<QVariantMap> values = ReadSettings(path, &error)) {
        mValues = std::move(*values);
        // The first good copy, for a file written before backups were kept.
        if (!QFileInfo::exists(backupFilePath())) QFile::copy(path, backupFilePath());
        return;
    }
    // Damaged: kept aside before anything is written over it, then the last good copy.
    const QString kept = KeepDamagedFile(path);
    QString backupError;
    const std::optional<QVariantMap> backup = ReadSettings(backupFilePath(), &backupError);
    if (backup) mValues = *backup;
    NSLog(QStringLiteral("NSUserDefaults: %1 cannot be read (%2); kept as %3; %4")
              .arg(path, error, kept.isEmpty() ? QStringLiteral("(nothing: it could not be kept)") : kept,
                   backup ? QStringLiteral("restored from %1").arg(backupFilePath()) : QStringLiteral("starting empty")));
    const QString name = QFileInfo(path).fileName();
    QString notice = backup ? QStringLiteral("The settings file \u201c%1\u201d was damaged; the settings and bookmarks were restored from its last good copy.").arg(name)
                            : QStringLiteral("The settings file \u201c%1\u201d was damaged and no good copy of it was found; the settings start from their defaults.").arg(name);
    if (!kept.isEmpty()) notice += QStringLiteral(" The damaged file is kept as \u201c%1\u201d.").arg(QFileInfo(kept).fileName());
    mDamageNotice = notice;
    // Rewritten at once from what was restored, so the damage is met (and told) only once.
    mDirty = true;
    if (!kept.isEmpty()) writeLocked();
}

QString NSUserDefaults::takeDamageNotice() {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    return std::exchange(mDamageNotice, QString());
}

QVariant NSUserDefaults::objectForKey(const QString &key) {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    const auto it = mValues.constFind(key);
    if (it != mValues.cend()) return *it;
    return mRegistered.value(key);
}

QString NSUserDefaults::stringForKey(const QString &key) {
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QString) return value.toString();
    if (IsNumber(value)) return value.toString();
    return QString();
}

bool NSUserDefaults::boolForKey(const QString &key) { return NumberOf(objectForKey(key)).value_or(0.0) != 0.0; }

qint64 NSUserDefaults::integerForKey(const QString &key) {
    const QVariant value = objectForKey(key);
    const int type = value.metaType().id();
    if ((type == QMetaType::ULongLong || type == QMetaType::ULong) && value.toULongLong() > uint64_t(INT64_MAX))
        return 0;  // out of range, as a real would be
    if (IsNumber(value) && type != QMetaType::Double && type != QMetaType::Float) return value.toLongLong();
    const double number = NumberOf(value).value_or(0.0);
    if (!(number > -9.2e18 && number < 9.2e18)) return 0;
    return qint64(number);
}

float NSUserDefaults::floatForKey(const QString &key) { return float(doubleForKey(key)); }

double NSUserDefaults::doubleForKey(const QString &key) { return NumberOf(objectForKey(key)).value_or(0.0); }

QByteArray NSUserDefaults::dataForKey(const QString &key) {
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList NSUserDefaults::arrayForKey(const QString &key) {
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap NSUserDefaults::dictionaryForKey(const QString &key) {
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void NSUserDefaults::setObject(const QVariant &value, const QString &key) {
    if (!value.isValid()) return removeObject(key);
    QString error;
    // Stored as it will read back from the file (lists and maps of plain types).
    const QVariant stored = NSPropertyListSerialization::propertyListWithData(
        NSPropertyListSerialization::dataWithPropertyList(value, &error));
    if (!stored.isValid())
        NSException::raise(NSInvalidArgumentException,
                           QStringLiteral("NSUserDefaults: the value for %1 is not a property list (%2)").arg(key, error));
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    mValues.insert(key, IsNumber(value) || value.metaType().id() == QMetaType::QDateTime ? value : stored);
    mDirty = true;
}

void NSUserDefaults::setBool(bool value, const QString &key) { setObject(QVariant(value), key); }
void NSUserDefaults::setInteger(qint64 value, const QString &key) { setObject(QVariant(qlonglong(value)), key); }
void NSUserDefaults::setFloat(float value, const QString &key) { setObject(QVariant(double(value)), key); }
void NSUserDefaults::setDouble(double value, const QString &key) { setObject(QVariant(value), key); }

void NSUserDefaults::removeObject(const QString &key) {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    if (mValues.remove(key) > 0) mDirty = true;
}

void NSUserDefaults::registerDefaults(const QVariantMap &defaults) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) mRegistered.insert(it.key(), it.value());
}

QVariantMap NSUserDefaults::dictionaryRepresentation() {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    QVariantMap merged = mRegistered;
    for (auto it = mValues.cbegin(); it != mValues.cend(); ++it) merged.insert(it.key(), it.value());
    return merged;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
    if (!mDirty) return true;
    return writeLocked();
}

bool NSUserDefaults::writeLocked() {
    QString error;
    const QByteArray data = NSPropertyListSerialization::dataWithPropertyList(mValues, &error);
    if (data.isEmpty()) {
        NSLog(QStringLiteral("NSUserDefaults: cannot write %1 (%2)").arg(filePath(), error));
        return false;
    }
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        NSLog(QStringLiteral("NSUserDefaults: cannot create the folder of %1").arg(path));
        return false;
    }
    if (!WriteSettingsFile(path, data, &error)) {
        NSLog(QStringLiteral("NSUserDefaults: cannot write %1 (%2)").arg(path, error));
        return false;
    }
    // The last good copy: what was just written whole.
    if (!WriteSettingsFile(backupFilePath(), data, &error))
        NSLog(QStringLiteral("NSUserDefaults: cannot write %1 (%2)").arg(backupFilePath(), error));
    mDirty = false;
    return true;
}
