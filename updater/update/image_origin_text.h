// Who signed an image, in a sentence for the operator: said when an image file is chosen, before
// the gate decides on it.
#pragma once

#include <QString>

#include "update/image_gate.h"

namespace q8 {

// subject: ImageSubject(). keysConfigured: a trusted key is configured.
QString ImageOriginSentence(const QString& subject, const ImageGateDecision::Origin& origin,
                            bool keysConfigured);

// The window's policy with the trusted keys of the system's and the user's folders, read now.
ImagePolicy WindowImagePolicyWithTrustKeys();

}  // namespace q8
