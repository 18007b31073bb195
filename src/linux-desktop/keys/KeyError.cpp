/*
 * Makes KeyError usable as a std::error_code. make_error_code pairs a value with the one category
 * object kept here, and the category turns the number back into text. Because the header marks
 * KeyError as an error code enum, a plain KeyError value converts by itself where an error_code is
 * expected.
 */
#include "linux-desktop/keys/KeyError.h"

#include <string>

namespace {

class KeyErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "keys"; }

    // The number is cast back to its enumerator: 3 gives the text for a damaged file, while 0 and
    // 17 match no case and reach the line after the switch. A new enumerator needs its own case,
    // or it is reported as unknown.
    std::string message(int code) const override {
        switch (static_cast<KeyError>(code)) {
            case KeyError::NoConfigurationFolder:
                return "the user has no configuration folder";
            case KeyError::MasterKeyFileUnopenable:
                return "the master-key file cannot be opened";
            case KeyError::MasterKeyFileDamaged:
                return "the master-key file is damaged";
            case KeyError::MasterKeyFolderUnmade:
                return "the folder of the master-key file cannot be made";
            case KeyError::MasterKeyFileUnwritten:
                return "the master-key file cannot be written";
            case KeyError::NoRandomKey:
                return "no random master key could be made";
            case KeyError::KeyringNotAnswering:
                return "the desktop keyring did not answer";
            case KeyError::KeyringKeyDamaged:
                return "the master key in the desktop keyring is damaged";
            case KeyError::KeyringRefused:
                return "the desktop keyring refused the master key";
            case KeyError::KeyringEmpty:
                return "the desktop keyring holds no master key";
            case KeyError::KeyringRequired:
                // KeyProtector_Linux continues this text with " but " and the keyring's own
                // message, so it has to stay a clause without a full stop.
                return "the desktop keyring is required";
            case KeyError::KeyringRequiredButFileSealed:
                return "the desktop keyring is required but the key is sealed by the master-key "
                       "file";
            case KeyError::NotSealed:
                return "the key could not be sealed";
            case KeyError::EmptySealedKey:
                return "the sealed key is empty";
            case KeyError::UnknownSealedForm:
                return "the sealed key has an unknown form";
            case KeyError::WrongMasterKey:
                return "the sealed key does not open with its master key";
        }
        return "unknown key error";
    }
};

}  // namespace

std::error_code make_error_code(KeyError error) {
    // Error categories compare by address, so equal codes are equal only because they share this
    // single object.
    static const KeyErrorCategory category;
    return {static_cast<int>(error), category};
}
