#pragma once

#include "framework/AppServerDispatch.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <QList>
#include <QString>

#include <functional>

// A server object that records each late-bound call and answers with a scripted reply, or fails
// the way a broken connection does.
class FakeAppServer : public framework::AppServerDispatch, public framework::RemoteServer {
public:
    struct Call {
        QString method;
        QList<platform::Variant> args;
    };
    QList<Call> calls;
    platform::Variant reply;      // written into the second by-reference argument
    platform::Variant result = 0; // the call's return value
    QString failure;              // when set, Invoke raises this message
    QString connectFailure;       // when set, AppServer() raises this message

    platform::Variant Invoke(const QString &method, QList<platform::Variant> &byRefArgs) override {
        calls.append({method, byRefArgs});
        if (!failure.isEmpty())
            throw platform::Exception(failure);
        if (byRefArgs.size() > 1)
            byRefArgs[1] = reply;
        return result;
    }

    framework::AppServerDispatch &AppServer() override {
        if (!connectFailure.isEmpty())
            throw platform::Exception(connectFailure);
        return *this;
    }
};
