#pragma once

// The main window as the move, name and scan tests drive it: its settings in a
// temporary folder of their own, a temporary work folder with the given
// folders in it, and every message box answered and noted while it lives
// (those of the window's start-up forgotten). A test class derives from it,
// calls setUpWindow() in init() and tearDownWindow() in cleanup().

#include "Main.h"
#include "ModalAnswerer.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace support {

class MainWindowFixture
{
protected:
    bool setUpWindow(const QStringList &folders)
    {
        m_boxes = std::make_unique<ModalAnswerer>(ModalAnswerer::Scope::MessageBoxes);
        m_settings = std::make_unique<QTemporaryDir>();
        m_tmp = std::make_unique<QTemporaryDir>();
        if (!m_settings->isValid() || !m_tmp->isValid())
            return false;
        for (const QString &folder : folders)
            if (!QDir(m_tmp->path()).mkpath(folder))
                return false;
        m_window = std::make_unique<TFormAF>(m_settings->path());
        m_boxes->clear();
        return true;
    }

    // The window goes first, the answerer last: closing may still show a box.
    // The folders go by their bytes, since tests put names there that are not
    // UTF-8.
    void tearDownWindow()
    {
        m_window.reset();
        if (m_tmp)
            removeTree(QFile::encodeName(m_tmp->path()));
        m_tmp.reset();
        if (m_settings)
            removeTree(QFile::encodeName(m_settings->path()));
        m_settings.reset();
        m_boxes.reset();
    }

    std::unique_ptr<ModalAnswerer> m_boxes;
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<QTemporaryDir> m_tmp; // the work folder
    std::unique_ptr<TFormAF> m_window;
};

} // namespace support
