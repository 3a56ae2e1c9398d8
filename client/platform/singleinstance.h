#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One running copy per desktop login: a lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder). The lock dies with the process, so a crashed copy never blocks the next one.
class SingleInstance {
public:
    explicit SingleInstance(const QString &name); // "Groviq"
    ~SingleInstance();

    // True when this process now holds the guard; false when another live process holds it.
    bool tryLock();
    // Gives the guard up before a restart starts the new copy.
    void release();
    bool isLocked() const;
    QString lockFilePath() const;

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
};
