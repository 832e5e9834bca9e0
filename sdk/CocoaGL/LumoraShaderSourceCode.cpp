/*
 * Serves the shader texts of the fixed file-name table from Qt resources, through one
 * function-local class object whose resource lookup joins name and extension.
 */
#include "LumoraShaderSourceCode.h"

#include <QFile>
#include <QString>

namespace {

class LumoraShaderSourceCodeClass final : public NSOGLShaderSourceCodeClass {
public:
    const char *className() const override { return "LumoraShaderSourceCode"; }
    std::optional<std::string> sourceCodeFromResource(const std::string &name,
                                                      const std::string &extension) const override {
        return LumoraShaderSourceCode::stringDataForShaderFileName(name + "." + extension);
    }
};

}  // namespace

NSOGLShaderSourceCodeClassRef LumoraShaderSourceCode::sourceCodeClass() {
    // Built once on first use and kept for the program's lifetime, so the returned pointer never
    // dangles.
    static const LumoraShaderSourceCodeClass sClass;
    return &sClass;
}

std::string LumoraShaderSourceCode::stringDataForShaderFileName(const std::string &fileName) {
    // Only table names reach the resource system; any other name, or a file that fails to open,
    // yields the empty string.
    for (const char *name : kShaderFileNames) {
        if (fileName != name) continue;
        QFile file(QStringLiteral(":/shaders/") + QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray text = file.readAll();
        return text.toStdString();
    }
    return {};
}
