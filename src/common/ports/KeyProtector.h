#pragma once

#include <memory>
#include <string>
#include <system_error>

// Protects a small secret for the current user, so that only this user on this machine can
// read it back. The sealed form carries everything needed to unseal it, including which
// protection made it.
class KeyProtector {
public:
    virtual ~KeyProtector() = default;

    // `associatedData` is bound to the sealed form: unsealing with other data fails.
    // On failure, `detail` is the failure's whole text (never any key material).
    virtual std::error_code seal(const std::string& secret, const std::string& associatedData,
                                 std::string& sealed, std::string& detail) = 0;
    virtual std::error_code unseal(const std::string& sealed, const std::string& associatedData,
                                   std::string& secret, std::string& detail) = 0;
};

// Makes the platform's protection.
class KeyProtectorFactory {
public:
    virtual ~KeyProtectorFactory() = default;
    virtual std::unique_ptr<KeyProtector> create(bool requireKeyring) const = 0;
};

// The platform's protection. With `requireKeyring`, only the desktop keyring is accepted;
// otherwise a machine without one falls back to a weaker store.
std::unique_ptr<KeyProtector> createKeyProtector(bool requireKeyring);
