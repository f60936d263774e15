#pragma once

// The headers nearly every test program includes, compiled once (tests/CMakeLists.txt). Each test
// still includes what it uses: this only saves parsing them again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
