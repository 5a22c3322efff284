// qzi18n currency LOCALE: the customary currency sign of a locale.
#include <memory>
#include <string>

#include "cli_error.h"
#include "commands.h"
#include "i18n/helper.h"
#include "stream_io.h"

namespace {

// Looks the sign up as 16-bit units and writes it as UTF-8 with a newline. The lookup and the
// encoder come before the output, so a failure prints nothing.
void printCurrency(const std::string& locale) {
    const unsigned short* sign = getCurrencySign(locale.c_str());
    if (!sign) throw CliError(EXIT_NOT_FOUND, "no currency sign known for locale " + locale);
    // Each object is created from a plain pointer to the one before; this order of declaration
    // destroys the encoder first and the charset last.
    std::unique_ptr<QZCharset> utf8(QZCharset::Create("UTF-8"));
    std::unique_ptr<QZFromUnicodeTransform> transform(QZFromUnicodeTransform::Create(utf8.get(), 0));
    std::unique_ptr<QZFromUnicodePCharTransformer> encoder(
        QZFromUnicodePCharTransformer::Create(transform.get()));
    if (!encoder) throw CliError(EXIT_INTERNAL, "cannot create the UTF-8 encoder");
    OutputTarget output("");
    const char* text = (*encoder)(sign);
    // size() is asked after the conversion, as it gives the length of the text just encoded.
    output.write(text, encoder->size());
    output.write("\n", 1);
}

}  // namespace

void addCurrencyCommand(CLI::App& app) {
    auto locale = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("currency", "Print the customary currency sign of a locale, in UTF-8");
    cmd->add_option("LOCALE", *locale,
                    "language and country joined by an underscore, e.g. de_CH (case matters)")
        ->required();
    cmd->callback([locale] { printCurrency(*locale); });
}
