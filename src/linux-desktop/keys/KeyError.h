#pragma once

#include <system_error>

// What failed while a master key was found or made, or a key sealed or unsealed.
enum class KeyError {
    NoConfigurationFolder = 1,
    MasterKeyFileUnopenable,
    MasterKeyFileDamaged,
    MasterKeyFolderUnmade,
    MasterKeyFileUnwritten,
    NoRandomKey,
    KeyringNotAnswering,
    KeyringKeyDamaged,
    KeyringRefused,
    KeyringEmpty,
    KeyringRequired,
    KeyringRequiredButFileSealed,
    NotSealed,
    EmptySealedKey,
    UnknownSealedForm,
    WrongMasterKey,
};

template <>
struct std::is_error_code_enum<KeyError> : std::true_type {};

std::error_code make_error_code(KeyError error);
