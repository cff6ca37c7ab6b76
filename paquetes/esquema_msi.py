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


def texto(nullable, category, key=None, values=None):
    table, column = key if key else (None, None)
    return (nullable, None, None, table, column, category, values)


def numero(nullable, low, high, values=None):
    return (nullable, low, high, None, None, None, values)


IDENTIFIER = "Identifier"


def clave(tabla, nullable=N, category=IDENTIFIER):
    return texto(nullable, category, (tabla, 1))


SECUENCIA = {
    "Action": texto(N, IDENTIFIER),
    "Condition": texto(Y, "Condition"),
    "Sequence": numero(Y, -4, 32767),
}

ESQUEMA = {
    "AdminExecuteSequence": SECUENCIA,
    "AdminUISequence": SECUENCIA,
    "AdvtExecuteSequence": SECUENCIA,
    "InstallExecuteSequence": SECUENCIA,
    "InstallUISequence": SECUENCIA,
    "AppSearch": {
        "Property": texto(N, IDENTIFIER),
        "Signature_": clave("Signature;RegLocator;IniLocator;DrLocator;"
                            "CompLocator"),
    },
    "Binary": {
        "Name": texto(N, IDENTIFIER),
        "Data": texto(N, "Binary"),
    },
    "Component": {
        "Component": texto(N, IDENTIFIER),
        "ComponentId": texto(Y, "Guid"),
        "Directory_": clave("Directory"),
        "Attributes": numero(N, 0, 32767),
        "Condition": texto(Y, "Condition"),
        "KeyPath": clave("File;Registry;ODBCDataSource", Y),
    },
    "CreateFolder": {
        "Directory_": clave("Directory"),
        "Component_": clave("Component"),
    },
    "CustomAction": {
        "Action": texto(N, IDENTIFIER),
        "Type": numero(N, 1, 32767),
        "Source": texto(Y, "CustomSource"),
        "Target": texto(Y, "Formatted"),
        "ExtendedType": numero(Y, 0, 2147483647),
    },
    "Directory": {
        "Directory": texto(N, IDENTIFIER),
        "Directory_Parent": clave("Directory", Y),
        "DefaultDir": texto(N, "DefaultDir"),
    },
    "Error": {
        "Error": numero(N, 0, 32767),
        "Message": texto(Y, "Template"),
    },
    "Feature": {
        "Feature": texto(N, IDENTIFIER),
        "Feature_Parent": clave("Feature", Y),
        "Title": texto(Y, "Text"),
        "Description": texto(Y, "Text"),
        "Display": numero(Y, 0, 32767),
        "Level": numero(N, 0, 32767),
        "Directory_": clave("Directory", Y, "UpperCase"),
        "Attributes": numero(N, 0, 63),
    },
    "FeatureComponents": {
        "Feature_": clave("Feature"),
        "Component_": clave("Component"),
    },
    "File": {
        "File": texto(N, IDENTIFIER),
        "Component_": clave("Component"),
        "FileName": texto(N, "Filename"),
        "FileSize": numero(N, 0, 2147483647),
        "Version": texto(Y, "Version", ("File", 1)),
        "Language": texto(Y, "Language"),
        "Attributes": numero(Y, 0, 32767),
        "Sequence": numero(N, 1, 2147483647),
    },
    "Icon": {
        "Name": texto(N, IDENTIFIER),
        "Data": texto(N, "Binary"),
    },
    "LaunchCondition": {
        "Condition": texto(N, "Condition"),
        "Description": texto(N, "Formatted"),
    },
    "Media": {
        "DiskId": numero(N, 1, 32767),
        "LastSequence": numero(N, 0, 2147483647),
        "DiskPrompt": texto(Y, "Text"),
        "Cabinet": texto(Y, "Cabinet"),
        "VolumeLabel": texto(Y, "Text"),
        "Source": texto(Y, "Property"),
    },
    "MsiFileHash": {
        "File_": clave("File"),
        "Options": numero(N, 0, 0),
        "HashPart1": numero(N, None, None),
        "HashPart2": numero(N, None, None),
        "HashPart3": numero(N, None, None),
        "HashPart4": numero(N, None, None),
    },
    "MsiLockPermissionsEx": {
        "MsiLockPermissionsEx": texto(N, IDENTIFIER),
        "LockObject": texto(N, IDENTIFIER),
        "Table": texto(N, "Text", values="CreateFolder;File;Registry;"
                       "ServiceInstall"),
        "SDDL": texto(N, "FormattedSDDLText"),
        "Condition": texto(Y, "Condition"),
    },
    "Property": {
        "Property": texto(N, IDENTIFIER),
        "Value": texto(N, "Text"),
    },
    "RegLocator": {
        "Signature_": texto(N, IDENTIFIER),
        "Root": numero(N, 0, 3),
        "Key": texto(N, "RegPath"),
        "Name": texto(Y, "Formatted"),
        "Type": numero(Y, 0, 18),
    },
    "Registry": {
        "Registry": texto(N, IDENTIFIER),
        "Root": numero(N, -1, 3),
        "Key": texto(N, "RegPath"),
        "Name": texto(Y, "Formatted"),
        "Value": texto(Y, "Formatted"),
        "Component_": clave("Component"),
    },
    "RemoveFile": {
        "FileKey": texto(N, IDENTIFIER),
        "Component_": clave("Component"),
        "FileName": texto(Y, "WildCardFilename"),
        "DirProperty": texto(N, IDENTIFIER),
        "InstallMode": numero(N, None, None, "1;2;3"),
    },
    "ServiceControl": {
        "ServiceControl": texto(N, IDENTIFIER),
        "Name": texto(N, "Formatted"),
        "Event": numero(N, 0, 187),
        "Arguments": texto(Y, "Formatted"),
        "Wait": numero(Y, 0, 1),
        "Component_": clave("Component"),
    },
    "ServiceInstall": {
        "ServiceInstall": texto(N, IDENTIFIER),
        "Name": texto(N, "Formatted"),
        "DisplayName": texto(Y, "Formatted"),
        "ServiceType": numero(N, -2147483647, 2147483647),
        "StartType": numero(N, 0, 4),
        "ErrorControl": numero(N, -2147483647, 2147483647),
        "LoadOrderGroup": texto(Y, "Formatted"),
        "Dependencies": texto(Y, "Formatted"),
        "StartName": texto(Y, "Formatted"),
        "Password": texto(Y, "Formatted"),
        "Arguments": texto(Y, "Formatted"),
        "Component_": clave("Component"),
        "Description": texto(Y, "Text"),
    },
    "Shortcut": {
        "Shortcut": texto(N, IDENTIFIER),
        "Directory_": clave("Directory"),
        "Name": texto(N, "Filename"),
        "Component_": clave("Component"),
        "Target": texto(N, "Shortcut"),
        "Arguments": texto(Y, "Formatted"),
        "Description": texto(Y, "Text"),
        "Hotkey": numero(Y, 0, 32767),
        "Icon_": clave("Icon", Y),
        "IconIndex": numero(Y, -32767, 32767),
        "ShowCmd": numero(Y, None, None, "1;3;7"),
        "WkDir": texto(Y, IDENTIFIER),
        "DisplayResourceDLL": texto(Y, "Formatted"),
        "DisplayResourceId": numero(Y, 0, 32767),
        "DescriptionResourceDLL": texto(Y, "Formatted"),
        "DescriptionResourceId": numero(Y, 0, 32767),
    },
    "Signature": {
        "Signature": texto(N, IDENTIFIER),
        "FileName": texto(N, "Filename"),
        "MinVersion": texto(Y, "Text"),
        "MaxVersion": texto(Y, "Text"),
        "MinSize": numero(Y, 0, 2147483647),
        "MaxSize": numero(Y, 0, 2147483647),
        "MinDate": numero(Y, 0, 2147483647),
        "MaxDate": numero(Y, 0, 2147483647),
        "Languages": texto(Y, "Language"),
    },
    "Upgrade": {
        "UpgradeCode": texto(N, "Guid"),
        "VersionMin": texto(Y, "Text"),
        "VersionMax": texto(Y, "Text"),
        "Language": texto(Y, "Language"),
        "Attributes": numero(N, 0, 2147483647),
        "Remove": texto(Y, "Formatted"),
        "ActionProperty": texto(N, "UpperCase"),
    },
}
