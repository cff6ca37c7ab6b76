"""What Windows Installer's own schema says of each column of the tables
the MSI holds, as its _Validation table carries it: whether it may be
empty, the range of a number, the table a key points into, and the
category of a string (the SDK's names).  Read by completar_msi.py, which
writes the _Validation table from it, and by the package's check, which
reads every value of the tables against it.

Each column: (nullable, minimum, maximum, key table, key column,
category, set).
"""

N, Y = "N", "Y"


def text(nullable, category, key=None, values=None):
    table, column = key if key else (None, None)
    return (nullable, None, None, table, column, category, values)


def number(nullable, low, high, values=None):
    return (nullable, low, high, None, None, None, values)


IDENTIFIER = "Identifier"


def key(table, nullable=N, category=IDENTIFIER):
    return text(nullable, category, (table, 1))


SEQUENCE = {
    "Action": text(N, IDENTIFIER),
    "Condition": text(Y, "Condition"),
    "Sequence": number(Y, -4, 32767),
}

SCHEMA = {
    "AdminExecuteSequence": SEQUENCE,
    "AdminUISequence": SEQUENCE,
    "AdvtExecuteSequence": SEQUENCE,
    "InstallExecuteSequence": SEQUENCE,
    "InstallUISequence": SEQUENCE,
    "AppSearch": {
        "Property": text(N, IDENTIFIER),
        "Signature_": key("Signature;RegLocator;IniLocator;DrLocator;"
                          "CompLocator"),
    },
    "Binary": {
        "Name": text(N, IDENTIFIER),
        "Data": text(N, "Binary"),
    },
    "Component": {
        "Component": text(N, IDENTIFIER),
        "ComponentId": text(Y, "Guid"),
        "Directory_": key("Directory"),
        "Attributes": number(N, 0, 32767),
        "Condition": text(Y, "Condition"),
        "KeyPath": key("File;Registry;ODBCDataSource", Y),
    },
    "CreateFolder": {
        "Directory_": key("Directory"),
        "Component_": key("Component"),
    },
    "CustomAction": {
        "Action": text(N, IDENTIFIER),
        "Type": number(N, 1, 32767),
        "Source": text(Y, "CustomSource"),
        "Target": text(Y, "Formatted"),
        "ExtendedType": number(Y, 0, 2147483647),
    },
    "Directory": {
        "Directory": text(N, IDENTIFIER),
        "Directory_Parent": key("Directory", Y),
        "DefaultDir": text(N, "DefaultDir"),
    },
    "Error": {
        "Error": number(N, 0, 32767),
        "Message": text(Y, "Template"),
    },
    "Feature": {
        "Feature": text(N, IDENTIFIER),
        "Feature_Parent": key("Feature", Y),
        "Title": text(Y, "Text"),
        "Description": text(Y, "Text"),
        "Display": number(Y, 0, 32767),
        "Level": number(N, 0, 32767),
        "Directory_": key("Directory", Y, "UpperCase"),
        "Attributes": number(N, 0, 63),
    },
    "FeatureComponents": {
        "Feature_": key("Feature"),
        "Component_": key("Component"),
    },
    "File": {
        "File": text(N, IDENTIFIER),
        "Component_": key("Component"),
        "FileName": text(N, "Filename"),
        "FileSize": number(N, 0, 2147483647),
        "Version": text(Y, "Version", ("File", 1)),
        "Language": text(Y, "Language"),
        "Attributes": number(Y, 0, 32767),
        "Sequence": number(N, 1, 2147483647),
    },
    "Icon": {
        "Name": text(N, IDENTIFIER),
        "Data": text(N, "Binary"),
    },
    "LaunchCondition": {
        "Condition": text(N, "Condition"),
        "Description": text(N, "Formatted"),
    },
    "Media": {
        "DiskId": number(N, 1, 32767),
        "LastSequence": number(N, 0, 2147483647),
        "DiskPrompt": text(Y, "Text"),
        "Cabinet": text(Y, "Cabinet"),
        "VolumeLabel": text(Y, "Text"),
        "Source": text(Y, "Property"),
    },
    "MsiFileHash": {
        "File_": key("File"),
        "Options": number(N, 0, 0),
        "HashPart1": number(N, None, None),
        "HashPart2": number(N, None, None),
        "HashPart3": number(N, None, None),
        "HashPart4": number(N, None, None),
    },
    "MsiLockPermissionsEx": {
        "MsiLockPermissionsEx": text(N, IDENTIFIER),
        "LockObject": text(N, IDENTIFIER),
        "Table": text(N, "Text", values="CreateFolder;File;Registry;"
                      "ServiceInstall"),
        "SDDL": text(N, "FormattedSDDLText"),
        "Condition": text(Y, "Condition"),
    },
    "Property": {
        "Property": text(N, IDENTIFIER),
        "Value": text(N, "Text"),
    },
    "RegLocator": {
        "Signature_": text(N, IDENTIFIER),
        "Root": number(N, 0, 3),
        "Key": text(N, "RegPath"),
        "Name": text(Y, "Formatted"),
        "Type": number(Y, 0, 18),
    },
    "Registry": {
        "Registry": text(N, IDENTIFIER),
        "Root": number(N, -1, 3),
        "Key": text(N, "RegPath"),
        "Name": text(Y, "Formatted"),
        "Value": text(Y, "Formatted"),
        "Component_": key("Component"),
    },
    "RemoveFile": {
        "FileKey": text(N, IDENTIFIER),
        "Component_": key("Component"),
        "FileName": text(Y, "WildCardFilename"),
        "DirProperty": text(N, IDENTIFIER),
        "InstallMode": number(N, None, None, "1;2;3"),
    },
    "ServiceControl": {
        "ServiceControl": text(N, IDENTIFIER),
        "Name": text(N, "Formatted"),
        "Event": number(N, 0, 187),
        "Arguments": text(Y, "Formatted"),
        "Wait": number(Y, 0, 1),
        "Component_": key("Component"),
    },
    "ServiceInstall": {
        "ServiceInstall": text(N, IDENTIFIER),
        "Name": text(N, "Formatted"),
        "DisplayName": text(Y, "Formatted"),
        "ServiceType": number(N, -2147483647, 2147483647),
        "StartType": number(N, 0, 4),
        "ErrorControl": number(N, -2147483647, 2147483647),
        "LoadOrderGroup": text(Y, "Formatted"),
        "Dependencies": text(Y, "Formatted"),
        "StartName": text(Y, "Formatted"),
        "Password": text(Y, "Formatted"),
        "Arguments": text(Y, "Formatted"),
        "Component_": key("Component"),
        "Description": text(Y, "Text"),
    },
    "Shortcut": {
        "Shortcut": text(N, IDENTIFIER),
        "Directory_": key("Directory"),
        "Name": text(N, "Filename"),
        "Component_": key("Component"),
        "Target": text(N, "Shortcut"),
        "Arguments": text(Y, "Formatted"),
        "Description": text(Y, "Text"),
        "Hotkey": number(Y, 0, 32767),
        "Icon_": key("Icon", Y),
        "IconIndex": number(Y, -32767, 32767),
        "ShowCmd": number(Y, None, None, "1;3;7"),
        "WkDir": text(Y, IDENTIFIER),
        "DisplayResourceDLL": text(Y, "Formatted"),
        "DisplayResourceId": number(Y, 0, 32767),
        "DescriptionResourceDLL": text(Y, "Formatted"),
        "DescriptionResourceId": number(Y, 0, 32767),
    },
    "Signature": {
        "Signature": text(N, IDENTIFIER),
        "FileName": text(N, "Filename"),
        "MinVersion": text(Y, "Text"),
        "MaxVersion": text(Y, "Text"),
        "MinSize": number(Y, 0, 2147483647),
        "MaxSize": number(Y, 0, 2147483647),
        "MinDate": number(Y, 0, 2147483647),
        "MaxDate": number(Y, 0, 2147483647),
        "Languages": text(Y, "Language"),
    },
    "Upgrade": {
        "UpgradeCode": text(N, "Guid"),
        "VersionMin": text(Y, "Text"),
        "VersionMax": text(Y, "Text"),
        "Language": text(Y, "Language"),
        "Attributes": number(N, 0, 2147483647),
        "Remove": text(Y, "Formatted"),
        "ActionProperty": text(N, "UpperCase"),
    },
}
