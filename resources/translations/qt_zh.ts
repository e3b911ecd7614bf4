<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ConnectionManager</name>
    <message>
        <source>Connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Device probe failed: %1</source>
        <translation>设备探测失败：%1</translation>
    </message>
</context>
<context>
    <name>LogRecorder</name>
    <message>
        <source>Recording path is empty.</source>
        <translation>记录路径为空。</translation>
    </message>
    <message>
        <source>Cannot create log directory: %1</source>
        <translation>无法创建日志目录：%1</translation>
    </message>
    <message>
        <source>Cannot overwrite existing file: %1</source>
        <translation>无法覆盖已有文件：%1</translation>
    </message>
    <message>
        <source>MCAP write failed: %1</source>
        <translation>MCAP 写入失败：%1</translation>
    </message>
    <message>
        <source>CSV write failed: %1</source>
        <translation>CSV 写入失败：%1</translation>
    </message>
    <message>
        <source>MCAP did not allocate a valid channel id for %1.</source>
        <translation>MCAP 未能为 %1 分配有效的通道 ID。</translation>
    </message>
    <message>
        <source>CSV file is not open.</source>
        <translation>CSV 文件未打开。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Command timeout</source>
        <translation>命令超时</translation>
    </message>
    <message>
        <source>Failed to disable log output</source>
        <translation>关闭数据输出失败</translation>
    </message>
    <message>
        <source>Device identity not found</source>
        <translation>未找到设备标识</translation>
    </message>
    <message>
        <source>Failed to re-enable log output</source>
        <translation>重新开启数据输出失败</translation>
    </message>
    <message>
        <source>Failed to set profile mode %1</source>
        <translation>设置工作模式 %1 失败</translation>
    </message>
    <message>
        <source>Profile mode %1 is not supported by KR58</source>
        <translation>KR58 不支持工作模式 %1</translation>
    </message>
    <message>
        <source>Failed to set KR58 motion model %1</source>
        <translation>设置 KR58 运动模型 %1 失败</translation>
    </message>
    <message>
        <source>Baseline ANTA config failed</source>
        <translation>ANTA 基线配置失败</translation>
    </message>
    <message>
        <source>Baseline ANTB config failed</source>
        <translation>ANTB 基线配置失败</translation>
    </message>
</context>
<context>
    <name>ReplayController</name>
    <message>
        <source>Replay file path is empty.</source>
        <translation>回放文件路径为空。</translation>
    </message>
    <message>
        <source>No decoded frames found in the selected MCAP file.</source>
        <translation>所选 MCAP 文件中没有找到已解码的数据帧。</translation>
    </message>
</context>
<context>
    <name>SatmapService</name>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>GNSS Map</source>
        <translation>GNSS 地图</translation>
    </message>
    <message>
        <source>Cannot open GNSS map: local ports %1-%2 are unavailable.
Please close conflicting applications and try again.

Details: %3</source>
        <translation>无法打开 GNSS 地图：本地端口 %1-%2 均不可用。
请关闭占用端口的程序后重试。

详细信息：%3</translation>
    </message>
    <message>
        <source>Failed to write map file to temp directory.</source>
        <translation>无法将地图文件写入临时目录。</translation>
    </message>
</context>
<context>
    <name>dialog_about</name>
    <message>
        <source>About Quorsel</source>
        <translation>关于 Quorsel</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>Professional desktop tooling for Tavrel IMU and integrated navigation products.</source>
        <translation>面向 Tavrel IMU 与组合导航产品的专业桌面工具。</translation>
    </message>
    <message>
        <source>Runtime Information</source>
        <translation>运行信息</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Build</source>
        <translation>构建</translation>
    </message>
    <message>
        <source>Runtime</source>
        <translation>运行环境</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>© %1 Tavrel. All rights reserved.</source>
        <translation>© %1 Tavrel 版权所有。</translation>
    </message>
    <message>
        <source>Developer Mode</source>
        <translation>开发者模式</translation>
    </message>
    <message>
        <source>Developer mode enabled.
Restart the application to apply the change.</source>
        <translation>开发者模式已启用。
重启应用后生效。</translation>
    </message>
</context>
</TS>
