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
    <message>
        <source>No serial or TCP device is connected</source>
        <translation>未连接串口或 TCP 设备</translation>
    </message>
    <message>
        <source>The device takes bytes slower than they come: %1 bytes wait to be sent (limit %2); try again once they are sent</source>
        <translation>设备接收字节的速度慢于发送速度：%1 字节等待发送（上限 %2）；请在发送完成后重试</translation>
    </message>
    <message>
        <source>The device link closed</source>
        <translation>设备连接已关闭</translation>
    </message>
    <message>
        <source>The device is busy with %1: bytes from other writers are dropped until it ends</source>
        <translation>设备正忙于%1：在其结束前，其他写入方的数据将被丢弃</translation>
    </message>
</context>
<context>
    <name>DataCatalogModel</name>
    <message>
        <source>Data</source>
        <translation>数据</translation>
    </message>
</context>
<context>
    <name>DataSelectorWidget</name>
    <message>
        <source>Source:</source>
        <translation>数据源：</translation>
    </message>
</context>
<context>
    <name>DeviceScanner</name>
    <message>
        <source>  Address claim request not sent: %1</source>
        <translation>  地址声明请求未发出：%1</translation>
    </message>
    <message>
        <source>Found: %1</source>
        <translation>已找到：%1</translation>
    </message>
    <message>
        <source>Starting serial port scan</source>
        <translation>开始扫描串口</translation>
    </message>
    <message>
        <source>No available serial ports found</source>
        <translation>未找到可用串口</translation>
    </message>
    <message>
        <source>Found %1 port(s), testing each...</source>
        <translation>找到 %1 个端口，逐个测试...</translation>
    </message>
    <message>
        <source>Skipping Bluetooth: %1</source>
        <translation>跳过蓝牙端口：%1</translation>
    </message>
    <message>
        <source>Testing: %1</source>
        <translation>正在测试：%1</translation>
    </message>
    <message>
        <source>No response: %1</source>
        <translation>无响应：%1</translation>
    </message>
    <message>
        <source>  %1 @ %2</source>
        <translation>  %1 @ %2</translation>
    </message>
    <message>
        <source>Starting network scan</source>
        <translation>开始扫描网络</translation>
    </message>
    <message>
        <source>Unable to determine local network prefix</source>
        <translation>无法确定本地网段</translation>
    </message>
    <message>
        <source>Local IP: %1</source>
        <translation>本机 IP：%1</translation>
    </message>
    <message>
        <source>Scanning %1.%2-%3</source>
        <translation>正在扫描 %1.%2-%3</translation>
    </message>
    <message>
        <source>TCP connected: %1:%2</source>
        <translation>TCP 已连接：%1:%2</translation>
    </message>
    <message>
        <source>Scanning CAN devices...</source>
        <translation>正在扫描 CAN 设备...</translation>
    </message>
    <message>
        <source>No PCAN adapter found</source>
        <translation>未找到 PCAN 适配器</translation>
    </message>
    <message>
        <source>Interface: %1</source>
        <translation>接口：%1</translation>
    </message>
    <message>
        <source>No devices found on %1</source>
        <translation>%1 上未找到设备</translation>
    </message>
    <message>
        <source>Trying bitrate: %1</source>
        <translation>尝试波特率：%1</translation>
    </message>
    <message>
        <source>Cannot open %1 @ %2</source>
        <translation>无法打开 %1 @ %2</translation>
    </message>
    <message>
        <source>  Node found: %1</source>
        <translation>  发现节点：%1</translation>
    </message>
    <message>
        <source>%1 node(s) found at %2</source>
        <translation>在 %2 下发现 %1 个节点</translation>
    </message>
    <message>
        <source>Added: %1 (node %2)</source>
        <translation>已添加：%1（节点 %2）</translation>
    </message>
</context>
<context>
    <name>DialogStatus</name>
    <message>
        <source>Rebooting... %1s</source>
        <translation>正在重启... %1 秒</translation>
    </message>
</context>
<context>
    <name>FftWindow</name>
    <message>
        <source>FFT Controls</source>
        <translation>FFT 控制</translation>
    </message>
    <message>
        <source>Window:</source>
        <translation>窗长：</translation>
    </message>
    <message>
        <source>5 s</source>
        <translation>5 秒</translation>
    </message>
    <message>
        <source>10 s</source>
        <translation>10 秒</translation>
    </message>
    <message>
        <source>30 s</source>
        <translation>30 秒</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Fn:</source>
        <translation>窗函数：</translation>
    </message>
    <message>
        <source>Hann</source>
        <translation>汉宁</translation>
    </message>
    <message>
        <source>Flat-Top</source>
        <translation>平顶</translation>
    </message>
    <message>
        <source>Display:</source>
        <translation>显示：</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>幅值</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>PSD</source>
        <translation>功率谱密度</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>频率 (Hz)</translation>
    </message>
    <message>
        <source>dB (rel. peak)</source>
        <translation>dB（相对峰值）</translation>
    </message>
    <message>
        <source>PSD (unit²/Hz)</source>
        <translation>功率谱密度 (单位²/Hz)</translation>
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
    <message>
        <source>a folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>命名管道（FIFO）</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>设备文件</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>套接字</translation>
    </message>
    <message>
        <source>a special file</source>
        <translation>特殊文件</translation>
    </message>
    <message>
        <source>a link to nothing</source>
        <translation>指向不存在目标的链接</translation>
    </message>
    <message>
        <source>a link to %1</source>
        <translation>指向%1的链接</translation>
    </message>
    <message>
        <source>Cannot record to %1: it is %2, not a regular file; it was left as it is.</source>
        <translation>无法记录到 %1：它是%2，不是普通文件；已保持原样。</translation>
    </message>
    <message>
        <source>Cannot record to %1: another recording is being written to it; it was left as it is.</source>
        <translation>无法记录到 %1：另一个记录正在写入该文件；已保持原样。</translation>
    </message>
</context>
<context>
    <name>NtripClientController</name>
    <message>
        <source>Caster host is required.</source>
        <translation>请输入差分服务器地址。</translation>
    </message>
    <message>
        <source>Caster port is invalid.</source>
        <translation>差分服务器端口无效。</translation>
    </message>
    <message>
        <source>Mount point is required.</source>
        <translation>请输入挂载点。</translation>
    </message>
    <message>
        <source>Caster host must not contain spaces or control characters.</source>
        <translation>差分服务器地址不能包含空格或控制字符。</translation>
    </message>
    <message>
        <source>Mount point must not contain spaces or control characters.</source>
        <translation>挂载点不能包含空格或控制字符。</translation>
    </message>
    <message>
        <source>Username must not contain spaces or control characters.</source>
        <translation>用户名不能包含空格或控制字符。</translation>
    </message>
    <message>
        <source>Mount point not found on caster.</source>
        <translation>差分服务器上没有该挂载点。</translation>
    </message>
    <message>
        <source>Authentication failed — check username and password.</source>
        <translation>认证失败——请检查用户名和密码。</translation>
    </message>
    <message>
        <source>Server error. Try another mount point.</source>
        <translation>服务器错误，请尝试其他挂载点。</translation>
    </message>
    <message>
        <source>Caster rejected: %1</source>
        <translation>差分服务器拒绝：%1</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>正在重新连接...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Authenticating...</source>
        <translation>正在认证...</translation>
    </message>
    <message>
        <source>Connection lost.</source>
        <translation>连接已断开。</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>网络错误：%1</translation>
    </message>
    <message>
        <source>%1 Retrying in %2 s.</source>
        <translation>%1 %2 秒后重试。</translation>
    </message>
    <message>
        <source>RTCM stream started.</source>
        <translation>RTCM 数据流已开始。</translation>
    </message>
    <message>
        <source>Receiving RTCM corrections</source>
        <translation>正在接收 RTCM 差分数据</translation>
    </message>
    <message>
        <source>Receiving RTCM corrections, not forwarded</source>
        <translation>正在接收 RTCM 差分数据，未转发</translation>
    </message>
    <message>
        <source>no serial or TCP device connected</source>
        <translation>未连接串口或 TCP 设备</translation>
    </message>
    <message>
        <source>the device is busy with another exchange</source>
        <translation>设备正忙于其他通信</translation>
    </message>
    <message>
        <source>Corrections are not forwarded: %1.</source>
        <translation>差分数据未转发：%1。</translation>
    </message>
    <message>
        <source>Corrections reach the device again.</source>
        <translation>差分数据已重新发送到设备。</translation>
    </message>
    <message>
        <source>The device takes corrections slower than they arrive: more than %1 KB wait for it, the oldest are dropped.</source>
        <translation>设备接收差分数据的速度低于到达速度：等待发送的数据超过 %1 KB，最早的数据将被丢弃。</translation>
    </message>
    <message>
        <source>Corrections dropped while the device fell behind: %1 KB in %2 s.</source>
        <translation>设备处理滞后期间丢弃的差分数据：%2 秒内共 %1 KB。</translation>
    </message>
    <message>
        <source>No corrections for %1 s.</source>
        <translation>%1 秒内未收到差分数据。</translation>
    </message>
    <message>
        <source>Authenticated. Waiting for RTCM...</source>
        <translation>认证成功，正在等待 RTCM 数据...</translation>
    </message>
    <message>
        <source>Connected. Waiting for device position...</source>
        <translation>已连接，正在等待设备位置...</translation>
    </message>
    <message>
        <source>No valid position yet — GGA will be sent when device reports location.</source>
        <translation>尚无有效位置——设备上报位置后将发送 GGA。</translation>
    </message>
    <message>
        <source>GGA → %1°%2, %3°%4</source>
        <translation>GGA → %1°%2, %3°%4</translation>
    </message>
    <message>
        <source>Caster host or port is invalid.</source>
        <translation>差分服务器地址或端口无效。</translation>
    </message>
    <message>
        <source>Fetching mount points from %1:%2...</source>
        <translation>正在从 %1:%2 获取挂载点...</translation>
    </message>
    <message>
        <source>Unable to parse mount points from caster response.</source>
        <translation>无法从差分服务器的应答中解析挂载点。</translation>
    </message>
    <message>
        <source>Loaded %1 mount point(s).</source>
        <translation>已加载 %1 个挂载点。</translation>
    </message>
    <message>
        <source>Failed to fetch mount points: %1</source>
        <translation>获取挂载点失败：%1</translation>
    </message>
</context>
<context>
    <name>PageMounting</name>
    <message>
        <source>Mounting Alignment</source>
        <translation>安装对准</translation>
    </message>
    <message>
        <source>Body X in IMU</source>
        <translation>载体 X 轴在 IMU 中</translation>
    </message>
    <message>
        <source>Body Y in IMU</source>
        <translation>载体 Y 轴在 IMU 中</translation>
    </message>
    <message>
        <source>Body Z in IMU</source>
        <translation>载体 Z 轴在 IMU 中</translation>
    </message>
    <message>
        <source>Up [auto]</source>
        <translation>上 [自动]</translation>
    </message>
    <message>
        <source>URFR Code</source>
        <translation>URFR 代码</translation>
    </message>
    <message>
        <source>Navigation Frame</source>
        <translation>导航坐标系</translation>
    </message>
    <message>
        <source>ENU output: Navigation frame is East-North-Up.
Mounting parameters remain in Body frame.</source>
        <translation>ENU 输出：导航坐标系为东-北-天。
安装参数仍在载体坐标系中。</translation>
    </message>
    <message>
        <source>Antenna Lever Arms</source>
        <translation>天线杆臂</translation>
    </message>
    <message>
        <source>Primary Antenna A (position), X/Y/Z in IMU b-frame (Body), unit: m</source>
        <translation>主天线 A（定位），IMU 载体坐标系（b 系）中的 X/Y/Z，单位：m</translation>
    </message>
    <message>
        <source>X (m)</source>
        <translation>X (m)</translation>
    </message>
    <message>
        <source>Y (m)</source>
        <translation>Y (m)</translation>
    </message>
    <message>
        <source>Z (m)</source>
        <translation>Z (m)</translation>
    </message>
    <message>
        <source>Secondary Antenna B (heading), X/Y/Z in IMU b-frame (Body), unit: m</source>
        <translation>副天线 B（定向），IMU 载体坐标系（b 系）中的 X/Y/Z，单位：m</translation>
    </message>
    <message>
        <source>Installation Preview</source>
        <translation>安装预览</translation>
    </message>
    <message>
        <source>Frame hierarchy: Body (B) -&gt; Navigation (N).
URFR and ANTA/ANTB are Body-frame parameters.</source>
        <translation>坐标系层级：载体 (B) -&gt; 导航 (N)。
URFR 与 ANTA/ANTB 均为载体坐标系参数。</translation>
    </message>
    <message>
        <source>Vectors: IMU -&gt; A (primary), IMU -&gt; B (secondary), A -&gt; B baseline.</source>
        <translation>矢量：IMU -&gt; A（主天线），IMU -&gt; B（副天线），A -&gt; B 基线。</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Front</source>
        <translation>前</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>后</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>下</translation>
    </message>
    <message>
        <source>IMU mounting preview only.
Antenna settings and overlay are available on dual-antenna INS products</source>
        <translation>仅预览 IMU 安装方向。
天线设置与叠加显示仅适用于双天线组合导航产品</translation>
    </message>
    <message>
        <source>|A-&gt;B| = %1 m, heading = %2 deg (Body XY, atan2(dx,dy)).</source>
        <translation>|A-&gt;B| = %1 m，航向 = %2°（载体 XY，atan2(dx,dy)）。</translation>
    </message>
    <message>
        <source>Display scale: x%1 (scene units per meter).</source>
        <translation>显示比例：x%1（每米场景单位）。</translation>
    </message>
    <message>
        <source>Note: URFR/ANTA/ANTB keep Body-frame meaning; COORD only changes navigation-frame expression.</source>
        <translation>注意：URFR/ANTA/ANTB 始终为载体坐标系含义；COORD 只改变导航坐标系的表达。</translation>
    </message>
    <message>
        <source>Warning: horizontal baseline too short, heading may be unreliable.</source>
        <translation>警告：水平基线过短，航向可能不可靠。</translation>
    </message>
    <message>
        <source>Invalid mounting axis combination.</source>
        <translation>安装轴组合无效。</translation>
    </message>
    <message>
        <source>Failed to set URFR code.</source>
        <translation>设置 URFR 代码失败。</translation>
    </message>
    <message>
        <source>Failed to set COORD.</source>
        <translation>设置 COORD 失败。</translation>
    </message>
    <message>
        <source>[auto]</source>
        <translation>[自动]</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Device returned an unrecognized URFR code. Current mounting selection is kept.</source>
        <translation>设备返回了无法识别的 URFR 代码，保留当前安装选择。</translation>
    </message>
    <message>
        <source>0: ENU (East-North-Up)</source>
        <translation>0: ENU（东-北-天）</translation>
    </message>
    <message>
        <source>4: NWU (North-West-Up)</source>
        <translation>4: NWU（北-西-天）</translation>
    </message>
    <message>
        <source>ENU output only on this dual-antenna INS product.
Mounting parameters remain in Body frame.</source>
        <translation>该双天线组合导航产品仅支持 ENU 输出。
安装参数仍在载体坐标系中。</translation>
    </message>
    <message>
        <source>NWU output: Navigation frame is North-West-Up.
Mounting parameters remain in Body frame.</source>
        <translation>NWU 输出：导航坐标系为北-西-天。
安装参数仍在载体坐标系中。</translation>
    </message>
</context>
<context>
    <name>PageProfile</name>
    <message>
        <source>Profile</source>
        <translation>工作模式</translation>
    </message>
    <message>
        <source>Mode Selection</source>
        <translation>模式选择</translation>
    </message>
    <message>
        <source>Tavrel Binary Message</source>
        <translation>Tavrel 二进制报文</translation>
    </message>
    <message>
        <source>KR91 (Float Binary IMU)</source>
        <translation>KR91（浮点二进制 IMU）</translation>
    </message>
    <message>
        <source>KR81 (INS Binary)</source>
        <translation>KR81（组合导航二进制）</translation>
    </message>
    <message>
        <source>KR83 (Variable Type Output)</source>
        <translation>KR83（可变类型输出）</translation>
    </message>
    <message>
        <source>Select Data</source>
        <translation>选择数据</translation>
    </message>
    <message>
        <source>RTCM3 (RTK Correction)</source>
        <translation>RTCM3（RTK 差分）</translation>
    </message>
    <message>
        <source>Standard NMEA</source>
        <translation>标准 NMEA</translation>
    </message>
    <message>
        <source>GGA (GNSS Position)</source>
        <translation>GGA（GNSS 位置）</translation>
    </message>
    <message>
        <source>RMC (Recommended Minimum)</source>
        <translation>RMC（推荐最小定位信息）</translation>
    </message>
    <message>
        <source>Custom NMEA</source>
        <translation>自定义 NMEA</translation>
    </message>
    <message>
        <source>SXT (Tavrel INS Data)</source>
        <translation>SXT（Tavrel 组合导航数据）</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>SYNC_IN Rising Edge Trigger</source>
        <translation>SYNC_IN 上升沿触发</translation>
    </message>
    <message>
        <source> 0: VRU 6-Axis (IMU)</source>
        <translation> 0: VRU 六轴（IMU）</translation>
    </message>
    <message>
        <source> 1: AHRS 9-Axis (Mag-Assisted)</source>
        <translation> 1: AHRS 九轴（磁辅助）</translation>
    </message>
    <message>
        <source> 4: Humanoid Robot</source>
        <translation> 4: 人形机器人</translation>
    </message>
    <message>
        <source> 5: Lawn Mower/Agricultural/Construction</source>
        <translation> 5: 割草机/农机/工程机械</translation>
    </message>
    <message>
        <source> 7: Low Dynamic/Inclinometer</source>
        <translation> 7: 低动态/倾角仪</translation>
    </message>
    <message>
        <source> 8: INS Vehicle</source>
        <translation> 8: 车载组合导航</translation>
    </message>
    <message>
        <source>10: INS Plane</source>
        <translation>10: 机载组合导航</translation>
    </message>
    <message>
        <source>11: INS Ship</source>
        <translation>11: 船载组合导航</translation>
    </message>
    <message>
        <source>14: RTK Base Station</source>
        <translation>14: RTK 基准站</translation>
    </message>
    <message>
        <source>Supports single-antenna, dual-antenna and RTK integrated navigation</source>
        <translation>支持单天线、双天线及 RTK 组合导航</translation>
    </message>
    <message>
        <source>No magnetometer, immune to magnetic interference</source>
        <translation>不使用磁力计，不受磁干扰影响</translation>
    </message>
    <message>
        <source>VRU 6-Axis Mode (0)</source>
        <translation>VRU 六轴模式 (0)</translation>
    </message>
    <message>
        <source>6-axis VRU mode without magnetometer heading reference.
Recommended for environments with possible magnetic interference.</source>
        <translation>不使用磁力计航向参考的六轴 VRU 模式。
推荐用于可能存在磁干扰的环境。</translation>
    </message>
    <message>
        <source>No magnetometer participation, robust against magnetic disturbance</source>
        <translation>磁力计不参与解算，抗磁干扰</translation>
    </message>
    <message>
        <source>Heading is relative and starts from zero after power-up/reset</source>
        <translation>航向为相对航向，上电/复位后从零开始</translation>
    </message>
    <message>
        <source>Suitable for general attitude stabilization and control</source>
        <translation>适用于一般的姿态稳定与控制</translation>
    </message>
    <message>
        <source>AHRS 9-Axis Mode (1)</source>
        <translation>AHRS 九轴模式 (1)</translation>
    </message>
    <message>
        <source>9-axis AHRS mode with magnetometer-assisted heading.</source>
        <translation>磁力计辅助航向的九轴 AHRS 模式。</translation>
    </message>
    <message>
        <source>Requires magnetometer calibration before deployment</source>
        <translation>使用前需进行磁力计校准</translation>
    </message>
    <message>
        <source>Heading accuracy may degrade in strong magnetic interference</source>
        <translation>强磁干扰下航向精度可能下降</translation>
    </message>
    <message>
        <source>Use in open environments where true heading is required</source>
        <translation>用于需要真航向的开阔环境</translation>
    </message>
    <message>
        <source>Humanoid Robot (4)</source>
        <translation>人形机器人 (4)</translation>
    </message>
    <message>
        <source>Optimized for humanoid robots.
Provides higher bandwidth and lower latency.</source>
        <translation>针对人形机器人优化。
提供更高带宽与更低延迟。</translation>
    </message>
    <message>
        <source>Higher bandwidth and lower latency output</source>
        <translation>更高带宽、更低延迟的输出</translation>
    </message>
    <message>
        <source>Long-term stable attitude without drift</source>
        <translation>长期稳定、无漂移的姿态</translation>
    </message>
    <message>
        <source>Lawn Mower/Agricultural/Construction (5)</source>
        <translation>割草机/农机/工程机械 (5)</translation>
    </message>
    <message>
        <source>Optimized for ground robots, agricultural and construction machinery.
Enhanced vibration resistance and low-speed performance.</source>
        <translation>针对地面机器人、农业及工程机械优化。
增强抗振性能与低速性能。</translation>
    </message>
    <message>
        <source>Suitable for lawn mowers, agricultural and construction vehicles</source>
        <translation>适用于割草机、农业及工程车辆</translation>
    </message>
    <message>
        <source>Optimized for low-speed ground vehicle navigation</source>
        <translation>针对低速地面车辆导航优化</translation>
    </message>
    <message>
        <source>Enhanced vibration resistance and low-speed motion tracking</source>
        <translation>增强抗振性能与低速运动跟踪</translation>
    </message>
    <message>
        <source>Low Dynamic/Inclinometer (7)</source>
        <translation>低动态/倾角仪 (7)</translation>
    </message>
    <message>
        <source>Optimized for low-dynamic and tilt-measurement scenarios.</source>
        <translation>针对低动态与倾角测量场景优化。</translation>
    </message>
    <message>
        <source>Optimized for low dynamics, lower noise output</source>
        <translation>针对低动态优化，输出噪声更低</translation>
    </message>
    <message>
        <source>Stable attitude in low dynamic conditions</source>
        <translation>低动态条件下姿态稳定</translation>
    </message>
    <message>
        <source>Suitable for precise static measurements</source>
        <translation>适用于精密静态测量</translation>
    </message>
    <message>
        <source>Road INS Mode (8)</source>
        <translation>车载组合导航模式 (8)</translation>
    </message>
    <message>
        <source>Integrated navigation mode optimized for ground vehicles</source>
        <translation>针对地面车辆优化的组合导航模式</translation>
    </message>
    <message>
        <source>Airborne INS Mode (10)</source>
        <translation>机载组合导航模式 (10)</translation>
    </message>
    <message>
        <source>Integrated navigation mode optimized for fixed-wing and UAV platforms</source>
        <translation>针对固定翼及无人机平台优化的组合导航模式</translation>
    </message>
    <message>
        <source>Marine INS Mode (11)</source>
        <translation>船载组合导航模式 (11)</translation>
    </message>
    <message>
        <source>Integrated navigation mode optimized for vessels and marine platforms</source>
        <translation>针对船舶及海洋平台优化的组合导航模式</translation>
    </message>
    <message>
        <source>RTK Base Station (14)</source>
        <translation>RTK 基准站 (14)</translation>
    </message>
    <message>
        <source>RTK base station mode for broadcasting RTCM differential correction messages</source>
        <translation>用于播发 RTCM 差分改正数据的 RTK 基准站模式</translation>
    </message>
    <message>
        <source>Requires stationary installation</source>
        <translation>需固定安装</translation>
    </message>
    <message>
        <source>Features:</source>
        <translation>特点：</translation>
    </message>
    <message>
        <source>Current profile %1 is not allowed for this product.</source>
        <translation>当前工作模式 %1 不适用于该产品。</translation>
    </message>
    <message>
        <source>Failed to set profile mode %1</source>
        <translation>设置工作模式 %1 失败</translation>
    </message>
    <message>
        <source>Failed to set output rate for %1</source>
        <translation>设置 %1 的输出频率失败</translation>
    </message>
    <message>
        <source>Failed to set KR83 bitmap</source>
        <translation>设置 KR83 数据位图失败</translation>
    </message>
</context>
<context>
    <name>PlotWindow</name>
    <message>
        <source>Time (s)</source>
        <translation>时间 (s)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Please wait</source>
        <translation>请稍候</translation>
    </message>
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
    <message>
        <source>The recording is damaged: its last message time lies before its first.</source>
        <translation>记录文件已损坏：最后一条消息的时间早于第一条。</translation>
    </message>
</context>
<context>
    <name>SatBarWidget</name>
    <message>
        <source>No GNSS signal data</source>
        <translation>无 GNSS 信号数据</translation>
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
    <name>StatusBarController</name>
    <message>
        <source>Recording Error</source>
        <translation>记录错误</translation>
    </message>
    <message>
        <source>No Connection</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>NTRIP</source>
        <translation>NTRIP</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Replay</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>链路</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>数据帧</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>速率</translation>
    </message>
    <message>
        <source>● REC  %1:%2</source>
        <translation>● 记录  %1:%2</translation>
    </message>
    <message>
        <source>● REC  00:00</source>
        <translation>● 记录  00:00</translation>
    </message>
    <message>
        <source>▶ REPLAY</source>
        <translation>▶ 回放</translation>
    </message>
    <message>
        <source>⏸ REPLAY</source>
        <translation>⏸ 回放</translation>
    </message>
</context>
<context>
    <name>TavrelDevice</name>
    <message>
        <source>%1 recovered on attempt %2: %3</source>
        <translation>%1 在第 %2 次尝试时恢复：%3</translation>
    </message>
    <message>
        <source>%1 failed after %2 attempts: %3</source>
        <translation>%1 尝试 %2 次后失败：%3</translation>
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
<context>
    <name>dialog_bit_status</name>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>STATUS:</source>
        <translation>状态:</translation>
    </message>
    <message>
        <source>Bit</source>
        <translation>位</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>STATUS: 0x%1</source>
        <translation>状态: 0x%1</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>WB_CONV(Gyro Bias Convergence)</source>
        <translation>WB_CONV(陀螺零偏收敛)</translation>
    </message>
    <message>
        <source>Gyro bias not converged; keep device stationary 3-5s to improve attitude accuracy</source>
        <translation>陀螺零偏未收敛；请保持设备静止3-5秒以提高姿态精度</translation>
    </message>
    <message>
        <source>MAG_DIST(Magnetic Disturbance)</source>
        <translation>MAG_DIST(磁场干扰)</translation>
    </message>
    <message>
        <source>Magnetic disturbance detected or magnetometer not calibrated; heading error may be large</source>
        <translation>检测到磁场干扰或磁力计未校准；航向误差可能较大</translation>
    </message>
    <message>
        <source>ACC_SAT(Accel Over-range)</source>
        <translation>ACC_SAT(加速度计超量程)</translation>
    </message>
    <message>
        <source>No accelerometer over-range</source>
        <translation>加速度计未超量程</translation>
    </message>
    <message>
        <source>Accelerometer over-range alarm</source>
        <translation>加速度计超量程报警</translation>
    </message>
    <message>
        <source>GYR_SAT(Gyro Over-range)</source>
        <translation>GYR_SAT(陀螺仪超量程)</translation>
    </message>
    <message>
        <source>No gyroscope over-range</source>
        <translation>陀螺仪未超量程</translation>
    </message>
    <message>
        <source>Gyroscope over-range alarm</source>
        <translation>陀螺仪超量程报警</translation>
    </message>
    <message>
        <source>ATT_CONV(Attitude Convergence)</source>
        <translation>ATT_CONV(姿态收敛)</translation>
    </message>
    <message>
        <source>Current horizontal attitude converged and accurate enough</source>
        <translation>当前水平姿态已收敛且精度足够</translation>
    </message>
    <message>
        <source>Current horizontal attitude uncertainty is above threshold</source>
        <translation>当前水平姿态不确定度高于阈值</translation>
    </message>
    <message>
        <source>MAG_AIDING(Mag Fusion Active)</source>
        <translation>MAG_AIDING(磁融合启用)</translation>
    </message>
    <message>
        <source>Magnetometer not fused (6-axis mode)</source>
        <translation>未融合磁力计(6轴模式)</translation>
    </message>
    <message>
        <source>Magnetometer fused for heading (9-axis mode)</source>
        <translation>磁力计参与航向融合(9轴模式)</translation>
    </message>
    <message>
        <source>UTC_TIME(UTC Time Sync)</source>
        <translation>UTC_TIME(UTC时间同步)</translation>
    </message>
    <message>
        <source>UTC synced; system_time is UTC (ms)</source>
        <translation>已同步UTC；system_time为UTC时间(ms)</translation>
    </message>
    <message>
        <source>Not synced; system_time is local time</source>
        <translation>未同步；system_time为本地时间</translation>
    </message>
    <message>
        <source>SOUT_PULSE(SOUT Pulse Output)</source>
        <translation>SOUT_PULSE(SOUT脉冲输出)</translation>
    </message>
    <message>
        <source>No SOUT pulse in current frame</source>
        <translation>当前帧无SOUT脉冲</translation>
    </message>
    <message>
        <source>Current frame is a SOUT pulse output frame</source>
        <translation>当前帧为SOUT脉冲输出帧</translation>
    </message>
    <message>
        <source>OD(Odometer Detected)</source>
        <translation>OD(检测到里程计)</translation>
    </message>
    <message>
        <source>Odometer not detected / disabled</source>
        <translation>未检测到里程计/已禁用</translation>
    </message>
    <message>
        <source>Odometer detected</source>
        <translation>检测到里程计</translation>
    </message>
</context>
<context>
    <name>dialog_can_update</name>
    <message>
        <source>CAN Firmware Update</source>
        <translation>CAN 固件升级</translation>
    </message>
    <message>
        <source>1. Open Firmware File (.hex)</source>
        <translation>1. 打开固件文件 (.hex)</translation>
    </message>
    <message>
        <source>Open hex file</source>
        <translation>打开 hex 文件</translation>
    </message>
    <message>
        <source>2. Connect &amp;&amp; Download</source>
        <translation>2. 连接并下载</translation>
    </message>
    <message>
        <source>Advanced Options</source>
        <translation>高级选项</translation>
    </message>
    <message>
        <source>Batch Download</source>
        <translation>批量下载</translation>
    </message>
    <message>
        <source>From: </source>
        <translation>起始：</translation>
    </message>
    <message>
        <source>To: </source>
        <translation>结束：</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Progress: %1%</source>
        <translation>进度：%1%</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>Failed to read the firmware file.</source>
        <translation>读取固件文件失败。</translation>
    </message>
    <message>
        <source>Firmware loaded: %1</source>
        <translation>已加载固件：%1</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Bootloader handshake attempt %1/%2</source>
        <translation>引导程序握手尝试 %1/%2</translation>
    </message>
    <message>
        <source>Connected. Device entered bootloader.</source>
        <translation>已连接。设备已进入引导程序。</translation>
    </message>
    <message>
        <source>Connection failed.</source>
        <translation>连接失败。</translation>
    </message>
    <message>
        <source>The node stays in its bootloader with an incomplete firmware image (%1 of %2 bytes written). Press Download to send it again; until then the node has no complete firmware to start.</source>
        <translation>节点停留在引导程序中，固件镜像不完整（已写入 %1 / %2 字节）。请点击“下载”重新发送；在此之前该节点没有可启动的完整固件。</translation>
    </message>
    <message>
        <source>Downloading firmware...</source>
        <translation>正在下载固件...</translation>
    </message>
    <message>
        <source>Firmware download failed.</source>
        <translation>固件下载失败。</translation>
    </message>
    <message>
        <source>Firmware download completed.</source>
        <translation>固件下载完成。</translation>
    </message>
    <message>
        <source>Jumping to the application...</source>
        <translation>正在跳转到应用程序...</translation>
    </message>
    <message>
        <source>Update completed. Please power-cycle the device.</source>
        <translation>升级完成。请给设备重新上电。</translation>
    </message>
    <message>
        <source>Batch update range: 0x%1 to 0x%2</source>
        <translation>批量升级范围：0x%1 至 0x%2</translation>
    </message>
    <message>
        <source>Starting update.</source>
        <translation>开始升级。</translation>
    </message>
    <message>
        <source>connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Batch update aborted by the user.</source>
        <translation>用户已中止批量升级。</translation>
    </message>
    <message>
        <source>Batch update stopped early.</source>
        <translation>批量升级提前结束。</translation>
    </message>
    <message>
        <source>Skipping this node and continuing.</source>
        <translation>跳过此节点并继续。</translation>
    </message>
    <message>
        <source>Batch update finished.</source>
        <translation>批量升级完成。</translation>
    </message>
    <message>
        <source>Node %1 (0x%2) %3.
Continue with the next node?</source>
        <translation>节点 %1 (0x%2) %3。
是否继续升级下一个节点？</translation>
    </message>
    <message>
        <source>Batch Update Error</source>
        <translation>批量升级错误</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Hex Files (*.hex)</source>
        <translation>Hex 文件 (*.hex)</translation>
    </message>
    <message>
        <source>Hide Advanced</source>
        <translation>隐藏高级选项</translation>
    </message>
    <message>
        <source>Warning: %1</source>
        <translation>警告：%1</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>文件：%1</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>版本：%1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Build date: %1</source>
        <translation>构建日期：%1</translation>
    </message>
    <message>
        <source>Size: %1 bytes</source>
        <translation>大小：%1 字节</translation>
    </message>
</context>
<context>
    <name>dialog_co_config</name>
    <message>
        <source>Reboot command could not be sent (no connection to the CAN bridge)</source>
        <translation>重启命令未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>Reboot not sent</source>
        <translation>重启未发出</translation>
    </message>
    <message>
        <source>Node output command could not be sent (no connection to the CAN bridge)</source>
        <translation>节点输出命令未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>SYNC frame could not be sent (no connection to the CAN bridge)</source>
        <translation>SYNC 帧未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>CANopen Configuration</source>
        <translation>CANopen 配置</translation>
    </message>
    <message>
        <source>Basic Config</source>
        <translation>基本配置</translation>
    </message>
    <message>
        <source>Communication</source>
        <translation>通信</translation>
    </message>
    <message>
        <source>Node ID</source>
        <translation>节点 ID</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Write new Node ID, save, reboot, then reconnect host with new ID</source>
        <translation>写入新节点 ID，保存并重启设备，然后上位机以新 ID 重新连接</translation>
    </message>
    <message>
        <source>Baud Rate (bps)</source>
        <translation>波特率 (bps)</translation>
    </message>
    <message>
        <source>Write new baud rate, save, reboot, then reconnect host with new baud</source>
        <translation>写入新波特率，保存并重启设备，然后上位机以新波特率重新连接</translation>
    </message>
    <message>
        <source>Device Info</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>产品</translation>
    </message>
    <message>
        <source>SW Version</source>
        <translation>软件版本</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>TPDO Output</source>
        <translation>TPDO 输出</translation>
    </message>
    <message>
        <source>Global Output (NMT)</source>
        <translation>全局输出 (NMT)</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Enabled: send NMT START (node enters OPERATIONAL, TPDOs run)
Disabled: send NMT STOP (TPDOs stop; SDO still works)</source>
        <translation>启用：发送 NMT START（节点进入运行状态，TPDO 开始发送）
禁用：发送 NMT STOP（TPDO 停止；SDO 仍可使用）</translation>
    </message>
    <message>
        <source>Producer Heartbeat</source>
        <translation>生产者心跳</translation>
    </message>
    <message>
        <source>Period (ms)</source>
        <translation>周期 (ms)</translation>
    </message>
    <message>
        <source>0 = disabled. Maps to CANopen OD 0x1017.
Takes effect when you press Enter or move focus away.</source>
        <translation>0 = 禁用。对应 CANopen 对象字典 0x1017。
按回车或移开焦点后生效。</translation>
    </message>
    <message>
        <source>TPDO Configuration</source>
        <translation>TPDO 配置</translation>
    </message>
    <message>
        <source>TPDO</source>
        <translation>TPDO</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>COB-ID</source>
        <translation>COB-ID</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>TPDO1</source>
        <translation>TPDO1</translation>
    </message>
    <message>
        <source>Acceleration</source>
        <translation>加速度</translation>
    </message>
    <message>
        <source>TPDO2</source>
        <translation>TPDO2</translation>
    </message>
    <message>
        <source>Angular Velocity</source>
        <translation>角速度</translation>
    </message>
    <message>
        <source>TPDO3</source>
        <translation>TPDO3</translation>
    </message>
    <message>
        <source>Euler Angle</source>
        <translation>欧拉角</translation>
    </message>
    <message>
        <source>TPDO4</source>
        <translation>TPDO4</translation>
    </message>
    <message>
        <source>Quaternion</source>
        <translation>四元数</translation>
    </message>
    <message>
        <source>TPDO6</source>
        <translation>TPDO6</translation>
    </message>
    <message>
        <source>Pressure</source>
        <translation>气压</translation>
    </message>
    <message>
        <source>TPDO7</source>
        <translation>TPDO7</translation>
    </message>
    <message>
        <source>Inclination</source>
        <translation>倾角</translation>
    </message>
    <message>
        <source>CANopen SYNC (Runtime)</source>
        <translation>CANopen 同步 (运行时)</translation>
    </message>
    <message>
        <source>SYNC frame transmit period.</source>
        <translation>SYNC 帧发送周期。</translation>
    </message>
    <message>
        <source>Enable Periodic SYNC</source>
        <translation>启用周期 SYNC</translation>
    </message>
    <message>
        <source>Emit SYNC frames (COB-ID 0x80) at the chosen period.
Only TPDOs whose Mode column is set to SYNC (×N) will respond.
This control is runtime-only — it does not modify TPDO configuration.</source>
        <translation>按所选周期发送 SYNC 帧 (COB-ID 0x80)。
只有模式设为 SYNC (×N) 的 TPDO 会响应。
此控制仅在运行时有效，不会修改 TPDO 配置。</translation>
    </message>
    <message>
        <source>Trigger Once</source>
        <translation>触发一次</translation>
    </message>
    <message>
        <source>Send a single SYNC frame (COB-ID 0x80, DLC=0).
Only TPDOs whose Mode column is set to SYNC (×N) will respond.</source>
        <translation>发送一帧 SYNC (COB-ID 0x80，DLC=0)。
只有模式设为 SYNC (×N) 的 TPDO 会响应。</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Inclinometer (sensor setting, not CANopen)</source>
        <translation>倾角仪（传感器设置，非 CANopen）</translation>
    </message>
    <message>
        <source>X Direction</source>
        <translation>X 方向</translation>
    </message>
    <message>
        <source>Default (0)</source>
        <translation>默认 (0)</translation>
    </message>
    <message>
        <source>Inverted (1)</source>
        <translation>反向 (1)</translation>
    </message>
    <message>
        <source>Y Direction</source>
        <translation>Y 方向</translation>
    </message>
    <message>
        <source>Zero Point</source>
        <translation>零点</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Write direction settings, save to flash</source>
        <translation>写入方向设置并保存到闪存</translation>
    </message>
    <message>
        <source>Diagnostic Log</source>
        <translation>诊断日志</translation>
    </message>
    <message>
        <source>Show Raw Frames</source>
        <translation>显示原始帧</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>危险操作</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Read Config</source>
        <translation>读取配置</translation>
    </message>
    <message>
        <source>Read current device configuration into the UI (all tabs).</source>
        <translation>将设备当前配置读取到界面（所有标签页）。</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Persist current device state to flash (0x1010 store).
SYNC transmission_type does not persist on legacy firmware.</source>
        <translation>将设备当前状态保存到闪存（0x1010 存储）。
旧版固件不保存 SYNC 传输类型。</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Reboot the device. Unsaved changes are lost.</source>
        <translation>重启设备。未保存的修改将丢失。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Change is applied to RAM immediately on focus-out. Click Save to persist across reboot.</source>
        <translation>移开焦点后立即写入设备 RAM。点击“保存”后重启仍保留。</translation>
    </message>
    <message>
        <source>Reading configuration...</source>
        <translation>正在读取配置...</translation>
    </message>
    <message>
        <source>Configuration read completed</source>
        <translation>配置读取完成</translation>
    </message>
    <message>
        <source>Config read OK</source>
        <translation>配置读取成功</translation>
    </message>
    <message>
        <source>Configuration read completed with warnings/errors</source>
        <translation>配置读取完成，但有警告或错误</translation>
    </message>
    <message>
        <source>Read failed, check connection</source>
        <translation>读取失败，请检查连接</translation>
    </message>
    <message>
        <source>v%1</source>
        <translation>v%1</translation>
    </message>
    <message>
        <source>Not readable from this firmware. Pick a value to write it.</source>
        <translation>此固件无法读取该项。选择一个值即可写入。</translation>
    </message>
    <message>
        <source>Node ID unchanged (still %1) — nothing to write</source>
        <translation>节点 ID 未改变（仍为 %1），无需写入</translation>
    </message>
    <message>
        <source>Failed to write new Node ID</source>
        <translation>写入新节点 ID 失败</translation>
    </message>
    <message>
        <source>Node ID write failed</source>
        <translation>节点 ID 写入失败</translation>
    </message>
    <message>
        <source>Failed to save Node ID</source>
        <translation>保存节点 ID 失败</translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation>保存失败</translation>
    </message>
    <message>
        <source>Node ID = %1, device rebooting</source>
        <translation>节点 ID = %1，设备正在重启</translation>
    </message>
    <message>
        <source>Node ID = %1, reconnected</source>
        <translation>节点 ID = %1，已重新连接</translation>
    </message>
    <message>
        <source>Baud unchanged (still %1 bps) — nothing to write</source>
        <translation>波特率未改变（仍为 %1 bps），无需写入</translation>
    </message>
    <message>
        <source>Failed to write baud rate</source>
        <translation>写入波特率失败</translation>
    </message>
    <message>
        <source>Baud write failed</source>
        <translation>波特率写入失败</translation>
    </message>
    <message>
        <source>Failed to save baud rate</source>
        <translation>保存波特率失败</translation>
    </message>
    <message>
        <source>Baud = %1 bps, device rebooting</source>
        <translation>波特率 = %1 bps，设备正在重启</translation>
    </message>
    <message>
        <source>Baud = %1, reconnected</source>
        <translation>波特率 = %1，已重新连接</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>已保存</translation>
    </message>
    <message>
        <source>Saved to flash</source>
        <translation>已保存到闪存</translation>
    </message>
    <message>
        <source>Reboot command sent</source>
        <translation>重启命令已发送</translation>
    </message>
    <message>
        <source>Confirm Factory Reset</source>
        <translation>确认恢复出厂设置</translation>
    </message>
    <message>
        <source>Factory reset will restore ID, CAN baud rate, and all configuration. Continue?</source>
        <translation>恢复出厂设置将还原节点 ID、CAN 波特率和全部配置。是否继续？</translation>
    </message>
    <message>
        <source>Factory reset command sent. Device rebooting with defaults.</source>
        <translation>恢复出厂设置命令已发送。设备正以默认配置重启。</translation>
    </message>
    <message>
        <source>Factory reset complete</source>
        <translation>恢复出厂设置完成</translation>
    </message>
    <message>
        <source>Node output enabled</source>
        <translation>节点输出已启用</translation>
    </message>
    <message>
        <source>Node output disabled</source>
        <translation>节点输出已禁用</translation>
    </message>
    <message>
        <source>Pick X and/or Y direction first</source>
        <translation>请先选择 X 和/或 Y 方向</translation>
    </message>
    <message>
        <source>X-axis write failed</source>
        <translation>X 轴写入失败</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>X-axis direction write failed.</source>
        <translation>X 轴方向写入失败。</translation>
    </message>
    <message>
        <source>Y-axis write failed</source>
        <translation>Y 轴写入失败</translation>
    </message>
    <message>
        <source>Y-axis direction write failed.</source>
        <translation>Y 轴方向写入失败。</translation>
    </message>
    <message>
        <source>Inclinometer direction saved</source>
        <translation>倾角仪方向已保存</translation>
    </message>
    <message>
        <source>Written but save failed — settings will revert on reboot.</source>
        <translation>已写入但保存失败，重启后设置将恢复。</translation>
    </message>
    <message>
        <source>Zero point set</source>
        <translation>零点已设置</translation>
    </message>
    <message>
        <source>Zero point set failed</source>
        <translation>零点设置失败</translation>
    </message>
    <message>
        <source>Zero point cleared</source>
        <translation>零点已清除</translation>
    </message>
    <message>
        <source>Zero point clear failed</source>
        <translation>零点清除失败</translation>
    </message>
    <message>
        <source>Change is applied to RAM immediately. Click Save to persist across reboot.</source>
        <translation>修改立即写入设备 RAM。点击“保存”后重启仍保留。</translation>
    </message>
    <message>
        <source>TPDO%1 = %2</source>
        <translation>TPDO%1 = %2</translation>
    </message>
    <message>
        <source>TPDO%1 mode write failed — rolled back.</source>
        <translation>TPDO%1 模式写入失败，已回退。</translation>
    </message>
    <message>
        <source>TPDO%1 write failed</source>
        <translation>TPDO%1 写入失败</translation>
    </message>
    <message>
        <source>Heartbeat = %1 ms</source>
        <translation>心跳 = %1 ms</translation>
    </message>
    <message>
        <source>Failed to write heartbeat period — rolled back to %1 ms.</source>
        <translation>写入心跳周期失败，已回退到 %1 ms。</translation>
    </message>
    <message>
        <source>Heartbeat write failed</source>
        <translation>心跳写入失败</translation>
    </message>
    <message>
        <source>Cannot start periodic SYNC — no TPDO is set to SYNC mode. Set at least one TPDO&apos;s Mode to SYNC x1..x10 first.</source>
        <translation>无法启动周期 SYNC：没有 TPDO 处于 SYNC 模式。请先将至少一个 TPDO 的模式设为 SYNC x1..x10。</translation>
    </message>
    <message>
        <source>Set at least one TPDO to SYNC first</source>
        <translation>请先将至少一个 TPDO 设为 SYNC</translation>
    </message>
    <message>
        <source>Periodic SYNC ON — emitting 0x80 every %1 ms</source>
        <translation>周期 SYNC 已开启：每 %1 ms 发送 0x80</translation>
    </message>
    <message>
        <source>Periodic SYNC OFF</source>
        <translation>周期 SYNC 已关闭</translation>
    </message>
    <message>
        <source>SYNC frame sent (one-shot)</source>
        <translation>SYNC 帧已发送（单次）</translation>
    </message>
    <message>
        <source>SYNC frame sent, but no TPDO is set to SYNC mode — set at least one TPDO&apos;s Mode to SYNC x1..x10 first.</source>
        <translation>SYNC 帧已发送，但没有 TPDO 处于 SYNC 模式。请先将至少一个 TPDO 的模式设为 SYNC x1..x10。</translation>
    </message>
</context>
<context>
    <name>dialog_config</name>
    <message>
        <source>Module Configuration</source>
        <translation>模块配置</translation>
    </message>
    <message>
        <source>Configure Module</source>
        <translation>配置模块</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>工作模式</translation>
    </message>
    <message>
        <source>Communication</source>
        <translation>通信</translation>
    </message>
    <message>
        <source>Serial Port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>1. Recommended baud rate: 115200 or higher
2. For RS232, use Tavrel recommended USB-232 converter. Most converters don&apos;t support rates above 256000</source>
        <translation>1. 推荐波特率：115200 或更高
2. RS232 接口请使用 Tavrel 推荐的 USB-232 转换器，多数转换器不支持高于 256000 的波特率</translation>
    </message>
    <message>
        <source>Installation</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Debug Commands</source>
        <translation>调试命令</translation>
    </message>
    <message>
        <source>Send Command</source>
        <translation>发送命令</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Enable Output</source>
        <translation>开启输出</translation>
    </message>
    <message>
        <source>Read Config</source>
        <translation>读取配置</translation>
    </message>
    <message>
        <source>Disable Output</source>
        <translation>关闭输出</translation>
    </message>
    <message>
        <source>Reset Module</source>
        <translation>重启模块</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to disable log output</source>
        <translation>关闭数据输出失败</translation>
    </message>
    <message>
        <source>Failed to disable log output.

Nothing was sent to the device: the configuration was not applied, saved or rebooted.</source>
        <translation>关闭数据输出失败。

未向设备发送任何命令：配置未应用、未保存，设备也未重启。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Configuration saved, device rebooted</source>
        <translation>配置已保存，设备已重启</translation>
    </message>
    <message>
        <source>Partial Success</source>
        <translation>部分成功</translation>
    </message>
    <message>
        <source>SAVECONFIG and REBOOT were executed, but some items failed:

</source>
        <translation>已执行 SAVECONFIG 和 REBOOT，但以下项目失败：

</translation>
    </message>
    <message>
        <source>Baud Rate Confirmation</source>
        <translation>波特率确认</translation>
    </message>
    <message>
        <source>Warning: RS232 High Baud Rate Risk

Current configuration risks:
1. RS232 device detected, baud rate: %1 bps
2. Most USB-RS232 converters support only &lt;256000 bps
3. High baud rate may cause:
   - Unstable communication
   - Data loss
   - Connection failure

Continue?</source>
        <translation>警告：RS232 高波特率风险

当前配置的风险：
1. 检测到 RS232 设备，波特率：%1 bps
2. 多数 USB-RS232 转换器仅支持 &lt;256000 bps
3. 高波特率可能导致：
   - 通信不稳定
   - 数据丢失
   - 连接失败

是否继续？</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Factory reset?
1. All settings will be reset
2. Device will reboot
3. This cannot be undone</source>
        <translation>确定恢复出厂设置？
1. 所有设置将被重置
2. 设备将重启
3. 此操作无法撤销</translation>
    </message>
    <message>
        <source>Factory reset complete. Device is rebooting.</source>
        <translation>已恢复出厂设置，设备正在重启。</translation>
    </message>
    <message>
        <source>Missing MOTION_MODEL in INSCONFIG</source>
        <translation>INSCONFIG 中缺少 MOTION_MODEL</translation>
    </message>
    <message>
        <source>User cancelled baud rate configuration</source>
        <translation>用户取消了波特率设置</translation>
    </message>
    <message>
        <source>Serial config failed</source>
        <translation>串口设置失败</translation>
    </message>
    <message>
        <source>Unknown: choose a rate</source>
        <translation>未知：请选择波特率</translation>
    </message>
    <message>
        <source>Choose a baud rate first. The device&apos;s current rate is not known here, so none is selected.

Nothing was sent to the device.</source>
        <translation>请先选择波特率。此处无法得知设备当前的波特率，因此未选中任何波特率。

没有向设备发送任何内容。</translation>
    </message>
    <message>
        <source>Configuration Not Saved</source>
        <translation>配置未保存</translation>
    </message>
    <message>
        <source>The device did not answer SAVECONFIG: the configuration was not saved.</source>
        <translation>设备未应答 SAVECONFIG：配置未保存。</translation>
    </message>
    <message>
        <source>The device refused to save the configuration. Its answer to SAVECONFIG:
%1</source>
        <translation>设备拒绝保存配置。设备对 SAVECONFIG 的应答：
%1</translation>
    </message>
    <message>
        <source>REBOOT was sent: the device starts again with the configuration it had saved before.</source>
        <translation>已发送 REBOOT：设备将以之前保存的配置重新启动。</translation>
    </message>
    <message>
        <source>These items failed as well:</source>
        <translation>以下项目也未成功：</translation>
    </message>
</context>
<context>
    <name>dialog_connection_center</name>
    <message>
        <source>Connect to Device</source>
        <translation>连接设备</translation>
    </message>
    <message>
        <source>Serial Port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Refresh port list</source>
        <translation>刷新端口列表</translation>
    </message>
    <message>
        <source>Baud:</source>
        <translation>波特率：</translation>
    </message>
    <message>
        <source>CAN Bus</source>
        <translation>CAN 总线</translation>
    </message>
    <message>
        <source>Interface:</source>
        <translation>接口：</translation>
    </message>
    <message>
        <source>Refresh interface list</source>
        <translation>刷新接口列表</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translation>波特率：</translation>
    </message>
    <message>
        <source>Node ID:</source>
        <translation>节点 ID：</translation>
    </message>
    <message>
        <source>Enable CAN FD BRS</source>
        <translation>启用 CAN FD 波特率切换（BRS）</translation>
    </message>
    <message>
        <source>Data Baud:</source>
        <translation>数据波特率：</translation>
    </message>
    <message>
        <source>TCP/IP</source>
        <translation>TCP/IP</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>主机：</translation>
    </message>
    <message>
        <source>Devices:</source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>Automatically detect connected devices and fill parameters</source>
        <translation>自动检测已连接的设备并填写参数</translation>
    </message>
    <message>
        <source>Auto Scan</source>
        <translation>自动扫描</translation>
    </message>
    <message>
        <source>Open Windows Device Manager</source>
        <translation>打开 Windows 设备管理器</translation>
    </message>
    <message>
        <source>Device Manager</source>
        <translation>设备管理器</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Stop Scan</source>
        <translation>停止扫描</translation>
    </message>
    <message>
        <source>Scanning...</source>
        <translation>正在扫描...</translation>
    </message>
    <message>
        <source>No devices found. Check connection and power.</source>
        <translation>未找到设备。请检查连接和电源。</translation>
    </message>
    <message>
        <source>Found 1 device.</source>
        <translation>找到 1 个设备。</translation>
    </message>
    <message>
        <source>Found %1 devices — select one above.</source>
        <translation>找到 %1 个设备，请在上方选择一个。</translation>
    </message>
    <message>
        <source>Device firmware version %1 is too old.
Click OK to switch to the legacy application.</source>
        <translation>设备固件版本 %1 过旧。
点击“确定”切换到旧版应用程序。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Legacy app not found:
%1</source>
        <translation>未找到旧版应用程序：
%1</translation>
    </message>
    <message>
        <source>Switching to legacy application</source>
        <translation>正在切换到旧版应用程序</translation>
    </message>
    <message>
        <source>Failed to launch legacy app:
%1</source>
        <translation>无法启动旧版应用程序：
%1</translation>
    </message>
    <message>
        <source>Failed to open Device Manager.</source>
        <translation>无法打开设备管理器。</translation>
    </message>
</context>
<context>
    <name>dialog_dev_information</name>
    <message>
        <source>Device Information</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>标识</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>产品</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>接口</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速率</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>App Version</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <source>Boot Version</source>
        <translation>引导程序版本</translation>
    </message>
    <message>
        <source>Build</source>
        <translation>构建</translation>
    </message>
</context>
<context>
    <name>dialog_frame_stats</name>
    <message>
        <source>Frame Statistics</source>
        <translation>帧统计</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Rate (Hz)</source>
        <translation>速率 (Hz)</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>总数</translation>
    </message>
    <message>
        <source>Last Seen</source>
        <translation>最近接收</translation>
    </message>
    <message>
        <source>Reset Counters</source>
        <translation>计数清零</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>dialog_j9_config</name>
    <message>
        <source>DEVICE: Reboot command could not be sent (no connection to the CAN bridge)</source>
        <translation>DEVICE: 重启命令未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>Reboot not sent</source>
        <translation>重启未发出</translation>
    </message>
    <message>
        <source>SYNC: The trigger could not be sent (no connection to the CAN bridge)</source>
        <translation>SYNC: 触发命令未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Stopped - the trigger could not be sent (no connection to the CAN bridge)</source>
        <translation>SYNC-TIMER: 已停止 - 触发命令未能发出（未连接 CAN 桥）</translation>
    </message>
    <message>
        <source>J1939 Configuration</source>
        <translation>J1939 配置</translation>
    </message>
    <message>
        <source>J1939 Protocol Configuration - Node ID: %1</source>
        <translation>J1939 协议配置 - 节点 ID：%1</translation>
    </message>
    <message>
        <source>Basic Config</source>
        <translation>基本配置</translation>
    </message>
    <message>
        <source>Communication</source>
        <translation>通信</translation>
    </message>
    <message>
        <source>Node ID</source>
        <translation>节点 ID</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Write new Node ID, save, reboot, then reconnect host with new ID</source>
        <translation>写入新节点 ID，保存并重启设备，然后上位机以新 ID 重新连接</translation>
    </message>
    <message>
        <source>Baud Rate (bps)</source>
        <translation>波特率 (bps)</translation>
    </message>
    <message>
        <source>Write new baud rate, save, reboot, then reconnect host with new baud</source>
        <translation>写入新波特率，保存并重启设备，然后上位机以新波特率重新连接</translation>
    </message>
    <message>
        <source>Device Info</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>产品</translation>
    </message>
    <message>
        <source>SW Version</source>
        <translation>软件版本</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Build Date</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>Message Output</source>
        <translation>报文输出</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>报文</translation>
    </message>
    <message>
        <source>Interval</source>
        <translation>周期</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>Acceleration</source>
        <translation>加速度</translation>
    </message>
    <message>
        <source>Acceleration (0x0CFF34XX)</source>
        <translation>加速度 (0x0CFF34XX)</translation>
    </message>
    <message>
        <source>Angular Velocity</source>
        <translation>角速度</translation>
    </message>
    <message>
        <source>Angular Velocity (0x0CFF37XX)</source>
        <translation>角速度 (0x0CFF37XX)</translation>
    </message>
    <message>
        <source>Pitch/Roll</source>
        <translation>俯仰/横滚</translation>
    </message>
    <message>
        <source>Pitch/Roll Angle (0x0CFF3DXX)</source>
        <translation>俯仰/横滚角 (0x0CFF3DXX)</translation>
    </message>
    <message>
        <source>Heading</source>
        <translation>航向</translation>
    </message>
    <message>
        <source>Heading Angle (0x0CFF41XX)</source>
        <translation>航向角 (0x0CFF41XX)</translation>
    </message>
    <message>
        <source>Quaternion</source>
        <translation>四元数</translation>
    </message>
    <message>
        <source>Quaternion (0x0CFF46XX)</source>
        <translation>四元数 (0x0CFF46XX)</translation>
    </message>
    <message>
        <source>Magnetic Field</source>
        <translation>磁场</translation>
    </message>
    <message>
        <source>Magnetic Field (0x0CFF3AXX)</source>
        <translation>磁场 (0x0CFF3AXX)</translation>
    </message>
    <message>
        <source>XY Inclination</source>
        <translation>XY 倾角</translation>
    </message>
    <message>
        <source>XY Inclination (0x0CFF4AXX)</source>
        <translation>XY 倾角 (0x0CFF4AXX)</translation>
    </message>
    <message>
        <source>Lat/Lon</source>
        <translation>经纬度</translation>
    </message>
    <message>
        <source>Latitude and Longitude (0x0CFF10XX)</source>
        <translation>纬度和经度 (0x0CFF10XX)</translation>
    </message>
    <message>
        <source>Altitude/Diff</source>
        <translation>高度/差分</translation>
    </message>
    <message>
        <source>Altitude and Differential (0x0CFF14XX)</source>
        <translation>高度和差分 (0x0CFF14XX)</translation>
    </message>
    <message>
        <source>Satellite Status</source>
        <translation>卫星状态</translation>
    </message>
    <message>
        <source>Satellite Status (0x0CFF18XX)</source>
        <translation>卫星状态 (0x0CFF18XX)</translation>
    </message>
    <message>
        <source>Time Info</source>
        <translation>时间信息</translation>
    </message>
    <message>
        <source>Time Information (0x0CFF2FXX)</source>
        <translation>时间信息 (0x0CFF2FXX)</translation>
    </message>
    <message>
        <source>Temperature/Pressure</source>
        <translation>温度/气压</translation>
    </message>
    <message>
        <source>Temperature and Pressure (0x0CFF43XX)</source>
        <translation>温度和气压 (0x0CFF43XX)</translation>
    </message>
    <message>
        <source>ENU Velocity</source>
        <translation>ENU 速度</translation>
    </message>
    <message>
        <source>ENU Velocity (0x0CFF26XX)</source>
        <translation>ENU 速度 (0x0CFF26XX)</translation>
    </message>
    <message>
        <source>CANFD0</source>
        <translation>CANFD0</translation>
    </message>
    <message>
        <source>CANFD0 (0x0CFF5AXX)</source>
        <translation>CANFD0 (0x0CFF5AXX)</translation>
    </message>
    <message>
        <source>SYNC Trigger (Host-Side, independent of device async output)</source>
        <translation>SYNC 触发（上位机端，与设备异步输出无关）</translation>
    </message>
    <message>
        <source>Trigger Once</source>
        <translation>触发一次</translation>
    </message>
    <message>
        <source>Start Timed</source>
        <translation>开始定时</translation>
    </message>
    <message>
        <source>State: Idle</source>
        <translation>状态：空闲</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Register Access</source>
        <translation>寄存器访问</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Addr: 0x</source>
        <translation>地址: 0x</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Value: </source>
        <translation>数值: </translation>
    </message>
    <message>
        <source>Diagnostic Log</source>
        <translation>诊断日志</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>危险操作</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Read Config</source>
        <translation>读取配置</translation>
    </message>
    <message>
        <source>Read current device configuration into the UI (all tabs).</source>
        <translation>将设备当前配置读取到界面（所有标签页）。</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Persist current device state to flash.</source>
        <translation>将设备当前状态保存到闪存。</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Reboot the device. Unsaved changes are lost.</source>
        <translation>重启设备。未保存的修改将丢失。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Heading Angle</source>
        <translation>航向角</translation>
    </message>
    <message>
        <source>Pitch/Roll Angle</source>
        <translation>俯仰/横滚角</translation>
    </message>
    <message>
        <source>Latitude &amp; Longitude</source>
        <translation>纬度和经度</translation>
    </message>
    <message>
        <source>Altitude &amp; Differential</source>
        <translation>高度和差分</translation>
    </message>
    <message>
        <source>Time Information</source>
        <translation>时间信息</translation>
    </message>
    <message>
        <source>Temperature &amp; Pressure</source>
        <translation>温度和气压</translation>
    </message>
    <message>
        <source>Trigger all frames with Sync checked once</source>
        <translation>将所有勾选了同步的报文触发一次</translation>
    </message>
    <message>
        <source>Start/Stop periodic host-side SYNC trigger</source>
        <translation>开始/停止上位机端周期 SYNC 触发</translation>
    </message>
    <message>
        <source>Timed SYNC interval preset (host-side trigger)</source>
        <translation>定时 SYNC 周期预设（上位机端触发）</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Stopped because dialog was hidden</source>
        <translation>SYNC-TIMER：窗口已隐藏，已停止</translation>
    </message>
    <message>
        <source>Result: WARN - </source>
        <translation>结果：警告 - </translation>
    </message>
    <message>
        <source>Result: OK - </source>
        <translation>结果：成功 - </translation>
    </message>
    <message>
        <source>Result: FAILED - </source>
        <translation>结果：失败 - </translation>
    </message>
    <message>
        <source>CONFIG: Reading...</source>
        <translation>CONFIG：正在读取...</translation>
    </message>
    <message>
        <source>CONFIG: Read complete</source>
        <translation>CONFIG：读取完成</translation>
    </message>
    <message>
        <source>Config read OK</source>
        <translation>配置读取成功</translation>
    </message>
    <message>
        <source>CONFIG: Read failed, check connection</source>
        <translation>CONFIG：读取失败，请检查连接</translation>
    </message>
    <message>
        <source>Read failed, check connection</source>
        <translation>读取失败，请检查连接</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to read configuration</source>
        <translation>读取配置失败</translation>
    </message>
    <message>
        <source>v%1</source>
        <translation>v%1</translation>
    </message>
    <message>
        <source>DEVICE: SW v%1</source>
        <translation>DEVICE：软件 v%1</translation>
    </message>
    <message>
        <source>DEVICE: Build %1</source>
        <translation>DEVICE：编译日期 %1</translation>
    </message>
    <message>
        <source>Node ID unchanged (still %1) — nothing to write</source>
        <translation>节点 ID 未改变（仍为 %1），无需写入</translation>
    </message>
    <message>
        <source>Node ID write failed</source>
        <translation>节点 ID 写入失败</translation>
    </message>
    <message>
        <source>Node ID = %1, device rebooting</source>
        <translation>节点 ID = %1，设备正在重启</translation>
    </message>
    <message>
        <source>Node ID = %1, reconnected</source>
        <translation>节点 ID = %1，已重新连接</translation>
    </message>
    <message>
        <source>Baud unchanged (still %1 bps) — nothing to write</source>
        <translation>波特率未改变（仍为 %1 bps），无需写入</translation>
    </message>
    <message>
        <source>Baud rate write failed</source>
        <translation>波特率写入失败</translation>
    </message>
    <message>
        <source>Baud write failed</source>
        <translation>波特率写入失败</translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation>保存失败</translation>
    </message>
    <message>
        <source>Baud = %1 bps, device rebooting</source>
        <translation>波特率 = %1 bps，设备正在重启</translation>
    </message>
    <message>
        <source>Baud = %1, reconnected</source>
        <translation>波特率 = %1，已重新连接</translation>
    </message>
    <message>
        <source>CONFIG: Saved</source>
        <translation>CONFIG：已保存</translation>
    </message>
    <message>
        <source>Saved to flash</source>
        <translation>已保存到闪存</translation>
    </message>
    <message>
        <source>CONFIG: Save failed</source>
        <translation>CONFIG：保存失败</translation>
    </message>
    <message>
        <source>DEVICE: Rebooting...</source>
        <translation>DEVICE：正在重启...</translation>
    </message>
    <message>
        <source>Reboot command sent</source>
        <translation>重启命令已发送</translation>
    </message>
    <message>
        <source>Confirm Factory Reset</source>
        <translation>确认恢复出厂设置</translation>
    </message>
    <message>
        <source>Factory reset will restore all parameters including ID and CAN baud rate. Continue?</source>
        <translation>恢复出厂设置将恢复所有参数，包括 ID 和 CAN 波特率。是否继续？</translation>
    </message>
    <message>
        <source>DEVICE: Factory reset + reboot issued</source>
        <translation>DEVICE：已发送恢复出厂设置和重启命令</translation>
    </message>
    <message>
        <source>Factory reset complete</source>
        <translation>恢复出厂设置完成</translation>
    </message>
    <message>
        <source>%1: Read failed</source>
        <translation>%1：读取失败</translation>
    </message>
    <message>
        <source>%1: Insufficient data</source>
        <translation>%1：数据不足</translation>
    </message>
    <message>
        <source>%1: Write failed</source>
        <translation>%1：写入失败</translation>
    </message>
    <message>
        <source>%1 async output interval.
Disabled: IMU does not send this frame automatically.
5-1000ms: IMU sends this frame at the specified interval.
Takes effect immediately; use Save to persist to flash.</source>
        <translation>%1 异步输出周期。
禁用：IMU 不自动发送此报文。
5-1000ms：IMU 按指定周期发送此报文。
立即生效；点击保存可写入闪存。</translation>
    </message>
    <message>
        <source>Check to include %1 in manual and timed SYNC trigger.</source>
        <translation>勾选后，手动和定时 SYNC 触发包含 %1。</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>%1 = %2</source>
        <translation>%1 = %2</translation>
    </message>
    <message>
        <source>CONFIG: %1 write failed — rolled back</source>
        <translation>CONFIG：%1 写入失败，已回退</translation>
    </message>
    <message>
        <source>%1 write failed</source>
        <translation>%1 写入失败</translation>
    </message>
    <message>
        <source>CONFIG: %1 read failed</source>
        <translation>CONFIG：%1 读取失败</translation>
    </message>
    <message>
        <source>CONFIG: %1 has unsupported period %2ms, fallback to Disabled</source>
        <translation>CONFIG：%1 的周期 %2ms 不受支持，按禁用显示</translation>
    </message>
    <message>
        <source>Stop Timed</source>
        <translation>停止定时</translation>
    </message>
    <message>
        <source>Running (%1 ms)</source>
        <translation>运行中（%1 ms）</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>Idle (no target selected)</source>
        <translation>空闲（未选择目标）</translation>
    </message>
    <message>
        <source>SYNC: No frame has Sync checked</source>
        <translation>SYNC：没有勾选同步的报文</translation>
    </message>
    <message>
        <source>SYNC[Node %1]: %2</source>
        <translation>SYNC[节点 %1]：%2</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Stopped by user</source>
        <translation>SYNC-TIMER：已由用户停止</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Invalid interval %1ms, minimum is %2ms</source>
        <translation>SYNC-TIMER：周期 %1ms 无效，最小为 %2ms</translation>
    </message>
    <message>
        <source>Invalid Interval</source>
        <translation>周期无效</translation>
    </message>
    <message>
        <source>Timed sync interval must be at least %1 ms.</source>
        <translation>定时同步周期至少为 %1 ms。</translation>
    </message>
    <message>
        <source>SYNC-TIMER: No sync target selected</source>
        <translation>SYNC-TIMER：未选择同步目标</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Started (%1ms, targets=%2)</source>
        <translation>SYNC-TIMER：已启动（%1ms，目标数=%2）</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Stopped automatically - no sync target selected</source>
        <translation>SYNC-TIMER：未选择同步目标，已自动停止</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Running, interval=%1ms, targets=%2, sent +%3 (total %4)</source>
        <translation>SYNC-TIMER：运行中，周期=%1ms，目标数=%2，发送 +%3（共 %4）</translation>
    </message>
    <message>
        <source>SYNC-TIMER: Stopped</source>
        <translation>SYNC-TIMER：已停止</translation>
    </message>
</context>
<context>
    <name>dialog_kr83_bitmap_select</name>
    <message>
        <source>KR83 Bitmap</source>
        <translation>KR83 数据位图</translation>
    </message>
    <message>
        <source>Select KR83 Fields</source>
        <translation>选择 KR83 字段</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>KR83 Bitmap: 0x%1</source>
        <translation>KR83 数据位图：0x%1</translation>
    </message>
    <message>
        <source>acc_b</source>
        <translation>加速度 acc_b</translation>
    </message>
    <message>
        <source>gyr_b</source>
        <translation>角速度 gyr_b</translation>
    </message>
    <message>
        <source>mag_b</source>
        <translation>磁场 mag_b</translation>
    </message>
    <message>
        <source>rpy</source>
        <translation>欧拉角 rpy</translation>
    </message>
    <message>
        <source>quat</source>
        <translation>四元数 quat</translation>
    </message>
    <message>
        <source>system_time</source>
        <translation>系统时间 system_time</translation>
    </message>
    <message>
        <source>utc</source>
        <translation>UTC 时间 utc</translation>
    </message>
    <message>
        <source>air_pressure</source>
        <translation>气压 air_pressure</translation>
    </message>
    <message>
        <source>temperature</source>
        <translation>温度 temperature</translation>
    </message>
    <message>
        <source>inclination</source>
        <translation>倾角 inclination</translation>
    </message>
    <message>
        <source>heave/surge/sway</source>
        <translation>升沉/纵荡/横荡</translation>
    </message>
    <message>
        <source>heave/surge/sway frq</source>
        <translation>升沉/纵荡/横荡频率</translation>
    </message>
    <message>
        <source>vel_enu</source>
        <translation>ENU 速度 vel_enu</translation>
    </message>
    <message>
        <source>acc_enu</source>
        <translation>ENU 加速度 acc_enu</translation>
    </message>
    <message>
        <source>ins lon/lat/msl</source>
        <translation>组合导航经度/纬度/海拔</translation>
    </message>
    <message>
        <source>gnss quality/nv</source>
        <translation>GNSS 定位质量/卫星数</translation>
    </message>
    <message>
        <source>od_speed</source>
        <translation>里程计速度 od_speed</translation>
    </message>
    <message>
        <source>undulation</source>
        <translation>高程异常 undulation</translation>
    </message>
    <message>
        <source>diff_age</source>
        <translation>差分龄期 diff_age</translation>
    </message>
    <message>
        <source>node_id</source>
        <translation>节点号 node_id</translation>
    </message>
</context>
<context>
    <name>dialog_magcal</name>
    <message>
        <source>Magnetic Calibration</source>
        <translation>磁校准</translation>
    </message>
    <message>
        <source>Magnetometer Calibration (Firmware &gt;=170 Required)</source>
        <translation>磁力计校准（需要固件版本 &gt;=170）</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Status Indicator</source>
        <translation>状态指示</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>状态：</translation>
    </message>
    <message>
        <source>Quality: --</source>
        <translation>质量：--</translation>
    </message>
    <message>
        <source>Failed to disable log - Check device connection</source>
        <translation>关闭数据输出失败 - 请检查设备连接</translation>
    </message>
    <message>
        <source>Device status query failed - Device may not be responding</source>
        <translation>设备状态查询失败 - 设备可能无响应</translation>
    </message>
    <message>
        <source>Read Before Calibration:
1. Calibration required for first-time 9-axis mode usage
2. Keep away from magnetic interference (PC/phone/metal desk), outdoor open area recommended
3. If module is installed on PCB/enclosure/robot arm, calibrate as a whole assembly
4. The system auto-detects 2D (vehicle) or 3D (handheld) mode from device motion</source>
        <translation>校准前必读：
1. 首次使用九轴模式前需要校准
2. 远离磁干扰（电脑/手机/金属桌面），建议在室外空旷处进行
3. 若模块已安装在电路板/外壳/机械臂上，请整体一起校准
4. 系统会根据设备运动自动判断二维（车载）或三维（手持）模式</translation>
    </message>
    <message>
        <source>Status: Magnetometer calibration in progress - Rotate device slowly in place</source>
        <translation>状态：磁力计校准中 - 请在原地缓慢旋转设备</translation>
    </message>
    <message>
        <source>Calibration in progress:
• Vehicle / AGV: rotate slowly in the horizontal plane (full 360°)
• Handheld / drone: rotate through all orientations (tilt, flip, rotate)
• Stay in one location — avoid moving between areas
• Keep module rigidly attached to mounting body</source>
        <translation>校准进行中：
• 车辆 / AGV：在水平面内缓慢旋转（完整 360°）
• 手持 / 无人机：向各个方向旋转（倾斜、翻转、转动）
• 保持在同一位置 — 避免在不同区域间移动
• 保持模块与安装载体刚性固定</translation>
    </message>
    <message>
        <source>Status: Calibration successful - Parameters saved, please reboot module</source>
        <translation>状态：校准成功 - 参数已保存，请重启模块</translation>
    </message>
    <message>
        <source>Calibration Complete
1. Recalibrate if installation environment changes (e.g., adding enclosure/replacing PCB/mounting to new device)
2. Avoid strong magnetic field areas during use
3. Indoor heading accuracy may be affected by environmental magnetic distortion</source>
        <translation>校准完成
1. 安装环境改变时请重新校准（例如加装外壳/更换电路板/安装到新设备）
2. 使用时避开强磁场区域
3. 室内航向精度可能受环境磁场畸变影响</translation>
    </message>
    <message>
        <source>Status: Calibration failed - Check device status and retry</source>
        <translation>状态：校准失败 - 请检查设备状态后重试</translation>
    </message>
    <message>
        <source>Failure Troubleshooting:
• Magnetic interference too strong → Move to outdoor open area, no magnetic objects near module (buzzer, pins, speaker, etc.)
• Insufficient rotation → Ensure full rotation around each axis
• Position not fixed → Minimize displacement during rotation, especially indoors
• Module loose → Check rigid connection to mounting body</source>
        <translation>故障排查：
• 磁干扰过强 → 移至室外空旷处，模块附近不要有磁性物体（蜂鸣器、排针、扬声器等）
• 旋转不充分 → 确保绕每个轴完整旋转
• 位置不固定 → 旋转时尽量减少位移，室内尤其如此
• 模块松动 → 检查与安装载体的刚性连接</translation>
    </message>
    <message>
        <source>Status: Cannot start calibration - Device state abnormal</source>
        <translation>状态：无法开始校准 - 设备状态异常</translation>
    </message>
    <message>
        <source>Checklist:
• Confirm switched to 9-axis mode (AHRS)
• Check device connection
• Try rebooting device</source>
        <translation>检查清单：
• 确认已切换到九轴模式（AHRS）
• 检查设备连接
• 尝试重启设备</translation>
    </message>
    <message>
        <source>Quality: %1%</source>
        <translation>质量：%1%</translation>
    </message>
    <message>
        <source>Failed to start calibration</source>
        <translation>启动校准失败</translation>
    </message>
    <message>
        <source>%1 - the device did not answer</source>
        <translation>%1 - 设备没有应答</translation>
    </message>
    <message>
        <source>%1 - the device replied: %2</source>
        <translation>%1 - 设备应答：%2</translation>
    </message>
</context>
<context>
    <name>dialog_modbus_config</name>
    <message>
        <source>RS485/Modbus Tool</source>
        <translation>RS485/Modbus 工具</translation>
    </message>
    <message>
        <source>Basic Config</source>
        <translation>基本配置</translation>
    </message>
    <message>
        <source>Communication (Active Slave — target of polling and config)</source>
        <translation>通信（当前从站 — 轮询与配置的对象）</translation>
    </message>
    <message>
        <source>Active Slave ID</source>
        <translation>当前从站 ID</translation>
    </message>
    <message>
        <source>Modbus slave address (1-255) currently being polled and configured</source>
        <translation>当前轮询和配置的 Modbus 从站地址（1-255）</translation>
    </message>
    <message>
        <source>Polling</source>
        <translation>轮询</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Start Polling</source>
        <translation>开始轮询</translation>
    </message>
    <message>
        <source>Device Info (read-only)</source>
        <translation>设备信息（只读）</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>产品</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>固件</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>引导程序</translation>
    </message>
    <message>
        <source>Serial No.</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Slave ID</source>
        <translation>从站 ID</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Modify Slave (writes to Active Slave ID above)</source>
        <translation>修改从站（写入上方的当前从站 ID）</translation>
    </message>
    <message>
        <source>New Slave ID</source>
        <translation>新从站 ID</translation>
    </message>
    <message>
        <source>Reassign the active slave to this new Modbus address</source>
        <translation>将当前从站改为此新的 Modbus 地址</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>New Baud Rate</source>
        <translation>新波特率</translation>
    </message>
    <message>
        <source>Change the slave&apos;s serial baud rate; device reboots after Apply</source>
        <translation>修改从站的串口波特率；应用后设备重启</translation>
    </message>
    <message>
        <source>IMU Setup</source>
        <translation>IMU 设置</translation>
    </message>
    <message>
        <source>IMU Mode (auto-applied on change)</source>
        <translation>IMU 模式（更改后自动应用）</translation>
    </message>
    <message>
        <source>0: 6-axis mode (VRU)</source>
        <translation>0：六轴模式（VRU）</translation>
    </message>
    <message>
        <source>1: 9-axis mode (AHRS, magnetic assist)</source>
        <translation>1：九轴模式（AHRS，磁辅助）</translation>
    </message>
    <message>
        <source>Mounting Orientation (auto-applied on change)</source>
        <translation>安装方向（更改后自动应用）</translation>
    </message>
    <message>
        <source>Zero / Level</source>
        <translation>置零 / 调平</translation>
    </message>
    <message>
        <source>Set Relative Zero (Level)</source>
        <translation>设置相对零点（调平）</translation>
    </message>
    <message>
        <source>Restore Absolute Angle</source>
        <translation>恢复绝对角度</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Bus Diagnostics</source>
        <translation>总线诊断</translation>
    </message>
    <message>
        <source>Scan RS485 Bus</source>
        <translation>扫描 RS485 总线</translation>
    </message>
    <message>
        <source>Iterate Modbus IDs 1..255 and probe each</source>
        <translation>依次探测 Modbus ID 1..255</translation>
    </message>
    <message>
        <source>Diagnostic Log</source>
        <translation>诊断日志</translation>
    </message>
    <message>
        <source>Log Messages</source>
        <translation>日志消息</translation>
    </message>
    <message>
        <source>Show Raw Frames</source>
        <translation>显示原始帧</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>危险操作</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Read Config</source>
        <translation>读取配置</translation>
    </message>
    <message>
        <source>Read current device configuration into the UI (all tabs).</source>
        <translation>将设备当前配置读入界面（所有页）。</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Persist current device state to flash.</source>
        <translation>将设备当前状态保存到闪存。</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Reboot the device. Unsaved changes are lost.</source>
        <translation>重启设备。未保存的更改将丢失。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Default: Horizontal mount, Z-axis up (24)</source>
        <translation>默认：水平安装，Z 轴向上（24）</translation>
    </message>
    <message>
        <source>Vertical mount: Y-axis down, X-axis +90 deg (43)</source>
        <translation>垂直安装：Y 轴向下，X 轴 +90 度（43）</translation>
    </message>
    <message>
        <source>Vertical mount: Y-axis up, X-axis -90 deg (52)</source>
        <translation>垂直安装：Y 轴向上，X 轴 -90 度（52）</translation>
    </message>
    <message>
        <source>Vertical mount: X-axis up, Y-axis +90 deg (520)</source>
        <translation>垂直安装：X 轴向上，Y 轴 +90 度（520）</translation>
    </message>
    <message>
        <source>Vertical mount: X-axis down, Y-axis -90 deg (421)</source>
        <translation>垂直安装：X 轴向下，Y 轴 -90 度（421）</translation>
    </message>
    <message>
        <source>Change is applied to RAM immediately. Click Save to persist across reboot.</source>
        <translation>更改立即写入 RAM。点击保存使其在重启后保留。</translation>
    </message>
    <message>
        <source>%1 (the device refused it: exception code %2)</source>
        <translation>%1（设备拒绝：异常码 %2）</translation>
    </message>
    <message>
        <source>This will erase ALL device configuration and reboot.</source>
        <translation>这将清除设备的全部配置并重启。</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>是否继续？</translation>
    </message>
    <message>
        <source>Stop Polling</source>
        <translation>停止轮询</translation>
    </message>
    <message>
        <source>Unknown(%1)</source>
        <translation>未知（%1）</translation>
    </message>
    <message>
        <source>Current baud: %1 (code=%2)</source>
        <translation>当前波特率：%1（代码=%2）</translation>
    </message>
    <message>
        <source>Write OK</source>
        <translation>写入成功</translation>
    </message>
    <message>
        <source>Write failed</source>
        <translation>写入失败</translation>
    </message>
    <message>
        <source>New Modbus ID set to %1, device rebooting</source>
        <translation>新 Modbus ID 已设为 %1，设备正在重启</translation>
    </message>
    <message>
        <source>Device rebooting, switching to ID %1...</source>
        <translation>设备正在重启，切换到 ID %1...</translation>
    </message>
    <message>
        <source>Modbus ID = %1, reconnected</source>
        <translation>Modbus ID = %1，已重新连接</translation>
    </message>
    <message>
        <source>Failed to set new Modbus ID</source>
        <translation>设置新 Modbus ID 失败</translation>
    </message>
    <message>
        <source>Set Modbus ID failed</source>
        <translation>设置 Modbus ID 失败</translation>
    </message>
    <message>
        <source>Baud rate set to %1, device rebooting</source>
        <translation>波特率已设为 %1，设备正在重启</translation>
    </message>
    <message>
        <source>Baud = %1, reconnected</source>
        <translation>波特率 = %1，已重新连接</translation>
    </message>
    <message>
        <source>Failed to set baud rate</source>
        <translation>设置波特率失败</translation>
    </message>
    <message>
        <source>Set baud failed</source>
        <translation>设置波特率失败</translation>
    </message>
    <message>
        <source>Device info node[%1](0x%2): name=%3, sw=%4, bl=%5, sn=%6</source>
        <translation>设备信息 节点[%1](0x%2)：名称=%3，软件=%4，引导=%5，序列号=%6</translation>
    </message>
    <message>
        <source>Device found at node[%1]: name=%2, sn=%3</source>
        <translation>在节点[%1]发现设备：名称=%2，序列号=%3</translation>
    </message>
    <message>
        <source>Device info read OK</source>
        <translation>设备信息读取成功</translation>
    </message>
    <message>
        <source>Config read OK</source>
        <translation>配置读取成功</translation>
    </message>
    <message>
        <source>Read device info failed: node[%1]</source>
        <translation>读取设备信息失败：节点[%1]</translation>
    </message>
    <message>
        <source>Read failed, check connection</source>
        <translation>读取失败，请检查连接</translation>
    </message>
    <message>
        <source>Reboot issued</source>
        <translation>已发送重启</translation>
    </message>
    <message>
        <source>Device rebooting...</source>
        <translation>设备正在重启...</translation>
    </message>
    <message>
        <source>Factory reset issued, device rebooting...</source>
        <translation>已发送恢复出厂设置，设备正在重启...</translation>
    </message>
    <message>
        <source>Restoring factory defaults, device rebooting...</source>
        <translation>正在恢复出厂设置，设备正在重启...</translation>
    </message>
    <message>
        <source>Factory reset complete</source>
        <translation>恢复出厂设置完成</translation>
    </message>
    <message>
        <source>IMU Mode</source>
        <translation>IMU 模式</translation>
    </message>
    <message>
        <source>Mounting Orientation</source>
        <translation>安装方向</translation>
    </message>
    <message>
        <source>%1 = %2</source>
        <translation>%1 = %2</translation>
    </message>
    <message>
        <source>%1 write failed — rolled back</source>
        <translation>%1 写入失败 — 已回退</translation>
    </message>
    <message>
        <source>%1 write failed</source>
        <translation>%1 写入失败</translation>
    </message>
    <message>
        <source>Stop Scanning</source>
        <translation>停止扫描</translation>
    </message>
    <message>
        <source>Scanning node[%1](0x%2)...</source>
        <translation>正在扫描节点[%1](0x%2)...</translation>
    </message>
    <message>
        <source>Scan completed</source>
        <translation>扫描完成</translation>
    </message>
</context>
<context>
    <name>dialog_ntrip_client</name>
    <message>
        <source>NTRIP Client</source>
        <translation>NTRIP 客户端</translation>
    </message>
    <message>
        <source>NTRIP Server Settings</source>
        <translation>NTRIP 服务器设置</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Mount Point</source>
        <translation>挂载点</translation>
    </message>
    <message>
        <source>Refresh Mount Points</source>
        <translation>刷新挂载点</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Mount points refreshed.</source>
        <translation>挂载点已刷新。</translation>
    </message>
    <message>
        <source>↓ %1 KB/s | %2 KB</source>
        <translation>↓ %1 KB/s | %2 KB</translation>
    </message>
</context>
<context>
    <name>dialog_record</name>
    <message>
        <source>Data Recording</source>
        <translation>数据记录</translation>
    </message>
    <message>
        <source>Data Record</source>
        <translation>数据记录</translation>
    </message>
    <message>
        <source>File Options</source>
        <translation>文件选项</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Set maximum recording duration (s)</source>
        <translation>最长记录时长（秒）</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>开始记录</translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <source>Save Options</source>
        <translation>保存选项</translation>
    </message>
    <message>
        <source>Add timestamp to filename</source>
        <translation>文件名中加入时间戳</translation>
    </message>
    <message>
        <source>Also save CSV</source>
        <translation>同时保存 CSV</translation>
    </message>
    <message>
        <source>File Information</source>
        <translation>文件信息</translation>
    </message>
    <message>
        <source>Log directory: %1</source>
        <translation>日志目录：%1</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>停止记录</translation>
    </message>
    <message>
        <source>Recorder</source>
        <translation>记录器</translation>
    </message>
    <message>
        <source>Log recorder is not available.</source>
        <translation>数据记录器不可用。</translation>
    </message>
    <message>
        <source>Save completed %1 and %2, duration: %3ms</source>
        <translation>已保存 %1 和 %2，时长：%3 毫秒</translation>
    </message>
    <message>
        <source>Save completed %1, duration: %2ms</source>
        <translation>已保存 %1，时长：%2 毫秒</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>文件已存在</translation>
    </message>
    <message>
        <source>The following file(s) already exist:
%1

Overwrite?</source>
        <translation>以下文件已存在：
%1

是否覆盖？</translation>
    </message>
    <message>
        <source>Started recording: %1 and %2</source>
        <translation>开始记录：%1 和 %2</translation>
    </message>
    <message>
        <source>Started recording: %1</source>
        <translation>开始记录：%1</translation>
    </message>
    <message>
        <source>Cannot start recording: %1</source>
        <translation>无法开始记录：%1</translation>
    </message>
    <message>
        <source>Recording stopped automatically: time limit reached</source>
        <translation>已达到时长上限，记录自动停止</translation>
    </message>
    <message>
        <source>Recording failed: %1</source>
        <translation>记录失败：%1</translation>
    </message>
    <message>
        <source>Recorded: %1s | MCAP: %2KB</source>
        <translation>已记录：%1 秒 | MCAP：%2KB</translation>
    </message>
    <message>
        <source> | CSV: %1KB</source>
        <translation> | CSV：%1KB</translation>
    </message>
</context>
<context>
    <name>dialog_replay_control</name>
    <message>
        <source>Replay Control</source>
        <translation>回放控制</translation>
    </message>
    <message>
        <source>No replay loaded</source>
        <translation>未加载回放</translation>
    </message>
    <message>
        <source>|&lt;</source>
        <translation>|&lt;</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>单步</translation>
    </message>
    <message>
        <source>&gt;|</source>
        <translation>&gt;|</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>倍速</translation>
    </message>
    <message>
        <source>0.5x</source>
        <translation>0.5x</translation>
    </message>
    <message>
        <source>1x</source>
        <translation>1x</translation>
    </message>
    <message>
        <source>2x</source>
        <translation>2x</translation>
    </message>
    <message>
        <source>4x</source>
        <translation>4x</translation>
    </message>
    <message>
        <source>Replay</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Replay: %1</source>
        <translation>回放：%1</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>(No device info)</source>
        <translation>（无设备信息）</translation>
    </message>
    <message>
        <source>Product: %1</source>
        <translation>产品：%1</translation>
    </message>
    <message>
        <source>FW: %1</source>
        <translation>固件：%1</translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation>1 字节</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>%1 skipped in 1 place</source>
        <translation>跳过 %1（1 处）</translation>
    </message>
    <message>
        <source>%1 skipped in %2 places</source>
        <translation>跳过 %1（%2 处）</translation>
    </message>
    <message>
        <source>1 message refused</source>
        <translation>拒绝 1 条消息</translation>
    </message>
    <message>
        <source>%1 messages refused</source>
        <translation>拒绝 %1 条消息</translation>
    </message>
    <message>
        <source>nothing lost</source>
        <translation>未丢失数据</translation>
    </message>
    <message>
        <source>Damaged recording: %1; the rest plays.</source>
        <translation>记录文件已损坏：%1；其余部分照常回放。</translation>
    </message>
</context>
<context>
    <name>dialog_shell</name>
    <message>
        <source>The raw bridge did not take it: %1</source>
        <translation>原始数据桥未接收：%1</translation>
    </message>
    <message>
        <source>The terminal has no connection to the device.</source>
        <translation>终端未连接到设备。</translation>
    </message>
    <message>
        <source>The CAN tunnel lost it: %1</source>
        <translation>CAN 通道发送中断：%1</translation>
    </message>
    <message>
        <source>No device is connected, so nothing was sent. Connect a device first.</source>
        <translation>未连接设备，因此没有发送任何内容。请先连接设备。</translation>
    </message>
    <message>
        <source>Not Sent</source>
        <translation>未发送</translation>
    </message>
    <message>
        <source>Sent in Part</source>
        <translation>仅部分发送</translation>
    </message>
    <message>
        <source>Serial Terminal</source>
        <translation>串口终端</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Send As</source>
        <translation>发送格式</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <source>Enter command text</source>
        <translation>输入命令文本</translation>
    </message>
    <message>
        <source>Enter hex bytes, e.g. 4C 4F 47 20 56 45 52 53 49 4F 4E</source>
        <translation>输入十六进制字节，例如 4C 4F 47 20 56 45 52 53 49 4F 4E</translation>
    </message>
    <message>
        <source>Line Ending</source>
        <translation>行尾</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>CRLF</source>
        <translation>CRLF</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>终端</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Invalid Hex Input</source>
        <translation>十六进制输入无效</translation>
    </message>
    <message>
        <source>HEX input must contain complete byte pairs.</source>
        <translation>十六进制输入必须由完整的字节对组成。</translation>
    </message>
    <message>
        <source>HEX input may hold only hexadecimal digits (0-9, A-F) and spaces, &apos;-&apos;, &apos;:&apos; or &apos;,&apos; between them; &quot;%1&quot; is none of these. Nothing was sent.</source>
        <translation>HEX 输入只能包含十六进制数字 (0-9, A-F)，其间可用空格、&apos;-&apos;、&apos;:&apos; 或 &apos;,&apos; 分隔；&quot;%1&quot; 不属于这些字符。未发送任何数据。</translation>
    </message>
</context>
<context>
    <name>dialog_update</name>
    <message>
        <source>Serial Firmware Update</source>
        <translation>串口固件升级</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>1. Open Firmware File(.hex)</source>
        <translation>1. 打开固件文件 (.hex)</translation>
    </message>
    <message>
        <source>Open hex file</source>
        <translation>打开 hex 文件</translation>
    </message>
    <message>
        <source>2. Connect &amp;&amp; Download</source>
        <translation>2. 连接并下载</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Hex Files (*.hex)</source>
        <translation>Hex 文件 (*.hex)</translation>
    </message>
    <message>
        <source>Warning: %1</source>
        <translation>警告：%1</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>文件：%1</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>版本：%1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Build date: %1</source>
        <translation>构建日期：%1</translation>
    </message>
    <message>
        <source>Size: %1 bytes</source>
        <translation>大小：%1 字节</translation>
    </message>
    <message>
        <source>a serial firmware update</source>
        <translation>串口固件升级</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>Failed to read the firmware file.</source>
        <translation>读取固件文件失败。</translation>
    </message>
    <message>
        <source>Path: %1</source>
        <translation>路径：%1</translation>
    </message>
    <message>
        <source>Firmware loaded: %1</source>
        <translation>已加载固件：%1</translation>
    </message>
    <message>
        <source>Connecting to bootloader...</source>
        <translation>正在连接引导程序...</translation>
    </message>
    <message>
        <source>Reset channel is not connected.</source>
        <translation>复位通道未连接。</translation>
    </message>
    <message>
        <source>Failed to send the reset command.</source>
        <translation>发送复位命令失败。</translation>
    </message>
    <message>
        <source>The reboot command did not reach the device.</source>
        <translation>重启命令未送达设备。</translation>
    </message>
    <message>
        <source>Bootloader connected.</source>
        <translation>引导程序已连接。</translation>
    </message>
    <message>
        <source>Bootloader connection timed out.</source>
        <translation>连接引导程序超时。</translation>
    </message>
    <message>
        <source>Bootloader ready.</source>
        <translation>引导程序就绪。</translation>
    </message>
    <message>
        <source>Reset failed.</source>
        <translation>复位失败。</translation>
    </message>
    <message>
        <source>Device reset command sent.</source>
        <translation>已发送设备复位命令。</translation>
    </message>
    <message>
        <source>No firmware is loaded.</source>
        <translation>未加载固件。</translation>
    </message>
    <message>
        <source>Erasing flash...</source>
        <translation>正在擦除闪存...</translation>
    </message>
    <message>
        <source>The bootloader reports a flash sector size of 0; nothing was erased or programmed.</source>
        <translation>引导程序报告的闪存扇区大小为 0；未擦除也未烧写任何内容。</translation>
    </message>
    <message>
        <source>The image does not fit the bootloader&apos;s address range; nothing was erased.</source>
        <translation>固件映像超出引导程序的地址范围；未擦除任何内容。</translation>
    </message>
    <message>
        <source>Flash erase failed.</source>
        <translation>闪存擦除失败。</translation>
    </message>
    <message>
        <source>Programming flash...</source>
        <translation>正在烧写闪存...</translation>
    </message>
    <message>
        <source>Progress: %1%</source>
        <translation>进度：%1%</translation>
    </message>
    <message>
        <source>Programming failed.</source>
        <translation>烧写失败。</translation>
    </message>
    <message>
        <source>Programming completed successfully.</source>
        <translation>烧写成功完成。</translation>
    </message>
    <message>
        <source>Programming completed, but reset failed.</source>
        <translation>烧写已完成，但复位失败。</translation>
    </message>
    <message>
        <source>Please power-cycle the device.</source>
        <translation>请给设备重新上电。</translation>
    </message>
    <message>
        <source>Incomplete Firmware</source>
        <translation>固件不完整</translation>
    </message>
    <message>
        <source>The firmware image in the device was not completely written (%1 of %2 bytes).

Reset starts it all the same, and the device may then not work or answer until it is programmed again. Download programs it again from the bootloader.

Reset anyway?</source>
        <translation>设备中的固件镜像未完整写入（已写入 %1 / %2 字节）。

“重置”仍会启动该镜像，设备随后可能无法工作或无应答，直到重新烧录为止。“下载”会在引导程序中重新烧录固件。

仍要重置吗？</translation>
    </message>
    <message>
        <source>The device stays in its bootloader with an incomplete firmware image (%1 of %2 bytes written). Press Download to program it again; Reset would start the incomplete image.</source>
        <translation>设备停留在引导程序中，固件镜像不完整（已写入 %1 / %2 字节）。请点击“下载”重新烧录；“重置”将启动不完整的镜像。</translation>
    </message>
    <message>
        <source>The device stays in its bootloader, and its flash may be partly erased: the firmware image in it may be incomplete. Press Download to program it again.</source>
        <translation>设备停留在引导程序中，其闪存可能已被部分擦除：其中的固件镜像可能不完整。请点击“下载”重新烧录。</translation>
    </message>
    <message>
        <source>Reset cancelled: the device stays in its bootloader.</source>
        <translation>已取消重置：设备停留在引导程序中。</translation>
    </message>
</context>
<context>
    <name>firmware_file</name>
    <message>
        <source>File path is empty.</source>
        <translation>文件路径为空。</translation>
    </message>
    <message>
        <source>Failed to open the firmware file.</source>
        <translation>打开固件文件失败。</translation>
    </message>
    <message>
        <source>Failed to parse the HEX firmware file.</source>
        <translation>解析 HEX 固件文件失败。</translation>
    </message>
    <message>
        <source>image is too small</source>
        <translation>映像过小</translation>
    </message>
    <message>
        <source>marker not found</source>
        <translation>未找到标记</translation>
    </message>
    <message>
        <source>marker record is truncated</source>
        <translation>标记记录不完整</translation>
    </message>
    <message>
        <source>image header address is below image start</source>
        <translation>映像头地址低于映像起始地址</translation>
    </message>
    <message>
        <source>image header is outside image bounds</source>
        <translation>映像头超出映像范围</translation>
    </message>
    <message>
        <source>invalid image header magic</source>
        <translation>映像头魔数无效</translation>
    </message>
    <message>
        <source>unsupported metadata layout version</source>
        <translation>不支持的元数据布局版本</translation>
    </message>
    <message>
        <source>unexpected metadata header length</source>
        <translation>元数据头长度异常</translation>
    </message>
    <message>
        <source>metadata trailer magic mismatch</source>
        <translation>元数据尾部魔数不匹配</translation>
    </message>
    <message>
        <source>the line is too long for a record</source>
        <translation>该行过长，不是有效记录</translation>
    </message>
    <message>
        <source>an odd number of hexadecimal digits</source>
        <translation>十六进制数字个数为奇数</translation>
    </message>
    <message>
        <source>the record is too short</source>
        <translation>记录过短</translation>
    </message>
    <message>
        <source>the record holds %1 data bytes, its byte count says %2</source>
        <translation>记录包含 %1 个数据字节，但其字节数字段为 %2</translation>
    </message>
    <message>
        <source>checksum mismatch: the record says %1, its bytes give %2</source>
        <translation>校验和不符：记录中为 %1，按其字节计算为 %2</translation>
    </message>
    <message>
        <source>the end-of-file record comes before any data</source>
        <translation>文件结束记录出现在任何数据之前</translation>
    </message>
    <message>
        <source>an address record without its address</source>
        <translation>地址记录缺少地址</translation>
    </message>
    <message>
        <source>unknown record type %1</source>
        <translation>未知的记录类型 %1</translation>
    </message>
    <message>
        <source>no end-of-file record; the file may be cut short</source>
        <translation>缺少文件结束记录，文件可能不完整</translation>
    </message>
    <message>
        <source>the record&apos;s address 0x%1 lies before the end of the data so far (0x%2): out of order or overlapping</source>
        <translation>记录地址 0x%1 位于已有数据末尾 (0x%2) 之前：顺序错误或地址重叠</translation>
    </message>
    <message>
        <source>the record reaches beyond the 32-bit address space</source>
        <translation>记录超出 32 位地址空间</translation>
    </message>
    <message>
        <source>the image would span %1 bytes, more than 64 MiB</source>
        <translation>镜像将跨越 %1 字节，超过 64 MiB</translation>
    </message>
</context>
<context>
    <name>form_3d</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>3D View</source>
        <translation>三维显示</translation>
    </message>
</context>
<context>
    <name>form_data_selector</name>
    <message>
        <source>Curve View</source>
        <translation>曲线显示</translation>
    </message>
    <message>
        <source>FFT</source>
        <translation>FFT</translation>
    </message>
    <message>
        <source>Open Plot</source>
        <translation>打开曲线</translation>
    </message>
</context>
<context>
    <name>form_imu_gauge</name>
    <message>
        <source>IMU/AHRS</source>
        <translation>IMU/AHRS</translation>
    </message>
    <message>
        <source>IMU Raw Data</source>
        <translation>IMU原始数据</translation>
    </message>
    <message>
        <source>Accel X (G)</source>
        <translation>加速度X(G)</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Gyro X (deg/s)</source>
        <translation>角速度X(deg/s)</translation>
    </message>
    <message>
        <source>Mag X (uT)</source>
        <translation>磁场X(uT)</translation>
    </message>
    <message>
        <source>Timestamp (ms)</source>
        <translation>时间信息(ms)</translation>
    </message>
    <message>
        <source>Accel Y (G)</source>
        <translation>加速度Y(G)</translation>
    </message>
    <message>
        <source>Gyro Y (deg/s)</source>
        <translation>角速度Y(deg/s)</translation>
    </message>
    <message>
        <source>Mag Y (uT)</source>
        <translation>磁场Y(uT)</translation>
    </message>
    <message>
        <source>Pressure (Pa)</source>
        <translation>气压(Pa)</translation>
    </message>
    <message>
        <source>Accel Z (G)</source>
        <translation>加速度Z(G)</translation>
    </message>
    <message>
        <source>Gyro Z (deg/s)</source>
        <translation>角速度Z(deg/s)</translation>
    </message>
    <message>
        <source>Mag Z (uT)</source>
        <translation>磁场Z(uT)</translation>
    </message>
    <message>
        <source>Temperature (℃)</source>
        <translation>温度(℃)</translation>
    </message>
    <message>
        <source>Accel Norm (G)</source>
        <translation>加速度模(G)</translation>
    </message>
    <message>
        <source>Gyro Norm (deg/s)</source>
        <translation>角速度模(deg/s)</translation>
    </message>
    <message>
        <source>Mag Norm (uT)</source>
        <translation>磁场模(uT)</translation>
    </message>
    <message>
        <source>Main Status ▼</source>
        <translation>主状态 ▼</translation>
    </message>
    <message>
        <source>Attitude Data</source>
        <translation>姿态数据</translation>
    </message>
    <message>
        <source>Roll (deg)</source>
        <translation>横滚角(deg)</translation>
    </message>
    <message>
        <source>Quat W</source>
        <translation>四元数W</translation>
    </message>
    <message>
        <source>Pitch (deg)</source>
        <translation>俯仰角(deg)</translation>
    </message>
    <message>
        <source>Quat X</source>
        <translation>四元数X</translation>
    </message>
    <message>
        <source>Yaw (deg)</source>
        <translation>航向角(deg)</translation>
    </message>
    <message>
        <source>Quat Y</source>
        <translation>四元数Y</translation>
    </message>
    <message>
        <source>Quat Z</source>
        <translation>四元数Z</translation>
    </message>
    <message>
        <source>MRU</source>
        <translation>MRU</translation>
    </message>
    <message>
        <source>Sway(m)</source>
        <translation>横荡(m)</translation>
    </message>
    <message>
        <source>Sway Freq(hz)</source>
        <translation>横荡频率(Hz)</translation>
    </message>
    <message>
        <source>Surge(m)</source>
        <translation>纵荡(m)</translation>
    </message>
    <message>
        <source>Surge Freq(hz)</source>
        <translation>纵荡频率(Hz)</translation>
    </message>
    <message>
        <source>Heave(m)</source>
        <translation>垂荡(m)</translation>
    </message>
    <message>
        <source>Heave Freq(hz)</source>
        <translation>垂荡频率(Hz)</translation>
    </message>
    <message>
        <source>Yaw:%1</source>
        <translation>航向:%1°</translation>
    </message>
    <message>
        <source>Mag Disturbance</source>
        <translation>磁场干扰</translation>
    </message>
    <message>
        <source>Acc Over-range</source>
        <translation>加速度计超量程</translation>
    </message>
    <message>
        <source>Gyr Over-range</source>
        <translation>陀螺仪超量程</translation>
    </message>
    <message>
        <source>Att Conv Poor</source>
        <translation>姿态收敛差</translation>
    </message>
    <message>
        <source>Roll:%1° Pitch:%2°</source>
        <translation>横滚:%1° 俯仰:%2°</translation>
    </message>
</context>
<context>
    <name>form_inclination</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Inclinometer</source>
        <translation>倾角仪</translation>
    </message>
    <message>
        <source>倾角仪数据</source>
        <translation>倾角仪数据</translation>
    </message>
    <message>
        <source>倾角仪X(横滚角,Roll)</source>
        <translation>倾角仪X(横滚角,Roll)</translation>
    </message>
    <message>
        <source>倾角仪Y(俯仰角,Pitch)</source>
        <translation>倾角仪Y(俯仰角,Pitch)</translation>
    </message>
    <message>
        <source>IMU原始数据</source>
        <translation>IMU原始数据</translation>
    </message>
    <message>
        <source>加速度X(G)</source>
        <translation>加速度X(G)</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>角速度X(deg/s)</source>
        <translation>角速度X(deg/s)</translation>
    </message>
    <message>
        <source>加速度Y(G)</source>
        <translation>加速度Y(G)</translation>
    </message>
    <message>
        <source>角速度Y(deg/s)</source>
        <translation>角速度Y(deg/s)</translation>
    </message>
    <message>
        <source>加速度Z(G)</source>
        <translation>加速度Z(G)</translation>
    </message>
    <message>
        <source>角速度Z(deg/s)</source>
        <translation>角速度Z(deg/s)</translation>
    </message>
    <message>
        <source>航向角Yaw(deg)</source>
        <translation>航向角Yaw(deg)</translation>
    </message>
</context>
<context>
    <name>form_ins</name>
    <message>
        <source>INS Display</source>
        <translation>INS 显示</translation>
    </message>
    <message>
        <source>IMU原始数据</source>
        <translation>IMU原始数据</translation>
    </message>
    <message>
        <source>加速度X(G)</source>
        <translation>加速度X(G)</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>角速度X(deg/s)</source>
        <translation>角速度X(deg/s)</translation>
    </message>
    <message>
        <source>加速度Y(G)</source>
        <translation>加速度Y(G)</translation>
    </message>
    <message>
        <source>角速度Y(deg/s)</source>
        <translation>角速度Y(deg/s)</translation>
    </message>
    <message>
        <source>加速度Z(G)</source>
        <translation>加速度Z(G)</translation>
    </message>
    <message>
        <source>角速度Z(deg/s)</source>
        <translation>角速度Z(deg/s)</translation>
    </message>
    <message>
        <source>磁场X (uT)</source>
        <translation>磁场X (uT)</translation>
    </message>
    <message>
        <source>磁场Y (uT)</source>
        <translation>磁场Y (uT)</translation>
    </message>
    <message>
        <source>磁场Z (uT)</source>
        <translation>磁场Z (uT)</translation>
    </message>
    <message>
        <source>GNSS数据</source>
        <translation>GNSS数据</translation>
    </message>
    <message>
        <source>纯卫星定位状态(A)</source>
        <translation>纯卫星定位状态(A)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;GNSS定位状态，只有链接到RTK基站(CORS)且观测环境良好才会FIX。如果长时间无法FIX，请检查观测环境或RTK数据链接&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;GNSS定位状态，只有链接到RTK基站(CORS)且观测环境良好才会FIX。如果长时间无法FIX，请检查观测环境或RTK数据链接&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>纯卫星定向状态(B)</source>
        <translation>纯卫星定向状态(B)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;GNSS定向状态，只有A，B天线都安装且观测环境良好的情况下才能FIX。(FIX无需链接RTK基站(CORS))&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;GNSS定向状态，只有A，B天线都安装且观测环境良好的情况下才能FIX。(FIX无需链接RTK基站(CORS))&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>定位卫星数(A)</source>
        <translation>定位卫星数(A)</translation>
    </message>
    <message>
        <source>定向卫星数(B)</source>
        <translation>定向卫星数(B)</translation>
    </message>
    <message>
        <source>差分龄期(s)</source>
        <translation>差分龄期(s)</translation>
    </message>
    <message>
        <source>HDOP</source>
        <translation>HDOP</translation>
    </message>
    <message>
        <source>组合导航数据</source>
        <translation>组合导航数据</translation>
    </message>
    <message>
        <source>组合导航状态</source>
        <translation>组合导航状态</translation>
    </message>
    <message>
        <source>GNSS时间(UTC)</source>
        <translation>GNSS时间(UTC)</translation>
    </message>
    <message>
        <source>GPS周</source>
        <translation>GPS周</translation>
    </message>
    <message>
        <source>GPS周内秒</source>
        <translation>GPS周内秒</translation>
    </message>
    <message>
        <source>横滚角Roll(deg)</source>
        <translation>横滚角Roll(deg)</translation>
    </message>
    <message>
        <source>俯仰角Pitch(deg)</source>
        <translation>俯仰角Pitch(deg)</translation>
    </message>
    <message>
        <source>航向角Yaw(deg)</source>
        <translation>航向角Yaw(deg)</translation>
    </message>
    <message>
        <source>里程计输入(m/s)</source>
        <translation>里程计输入(m/s)</translation>
    </message>
    <message>
        <source>纬度(lat,deg)</source>
        <translation>纬度(lat,deg)</translation>
    </message>
    <message>
        <source>经度(lon,deg)</source>
        <translation>经度(lon,deg)</translation>
    </message>
    <message>
        <source>海拔高(m)</source>
        <translation>海拔高(m)</translation>
    </message>
    <message>
        <source>Undulation(m)</source>
        <translation>大地起伏(m)</translation>
    </message>
    <message>
        <source>东向速度(m/s)</source>
        <translation>东向速度(m/s)</translation>
    </message>
    <message>
        <source>北向速度(m/s)</source>
        <translation>北向速度(m/s)</translation>
    </message>
    <message>
        <source>天向速度(m/s)</source>
        <translation>天向速度(m/s)</translation>
    </message>
    <message>
        <source>水平速度(km/h)</source>
        <translation>水平速度(km/h)</translation>
    </message>
    <message>
        <source>Yaw:%1°</source>
        <translation>航向:%1°</translation>
    </message>
</context>
<context>
    <name>form_satellite_signals</name>
    <message>
        <source>GNSS Signals</source>
        <translation>GNSS 信号</translation>
    </message>
    <message>
        <source>No RTCM3 data</source>
        <translation>无 RTCM3 数据</translation>
    </message>
    <message>
        <source>No GNSS signal data</source>
        <translation>无 GNSS 信号数据</translation>
    </message>
    <message>
        <source>Station: %1</source>
        <translation>基站: %1</translation>
    </message>
    <message>
        <source>Station: %1 + NMEA</source>
        <translation>基站: %1 + NMEA</translation>
    </message>
    <message>
        <source>NMEA</source>
        <translation>NMEA</translation>
    </message>
    <message>
        <source>%1  |  Sats: %2</source>
        <translation>%1  |  卫星数: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Update In Progress</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>A software update is currently being applied.

Please wait a moment and try again.</source>
        <translation>软件更新正在进行中。

请稍候再试。</translation>
    </message>
    <message>
        <source>Update May Be Incomplete</source>
        <translation>更新可能未完成</translation>
    </message>
    <message>
        <source>A previous software update may not have completed successfully.

If Quorsel behaves unexpectedly, please reinstall it.</source>
        <translation>上一次软件更新可能未成功完成。

如果 Quorsel 运行异常，请重新安装。</translation>
    </message>
</context>
<context>
    <name>mainwindow</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Manual Connect</source>
        <translation>手动连接</translation>
    </message>
    <message>
        <source>Serial Firmware Update</source>
        <translation>串口固件升级</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Simplified Chinese</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Serial Debug Assistant</source>
        <translation>串口调试助手</translation>
    </message>
    <message>
        <source>Frame Statistics</source>
        <translation>帧统计</translation>
    </message>
    <message>
        <source>Company Website</source>
        <translation>公司官网</translation>
    </message>
    <message>
        <source>Open Config File</source>
        <translation>打开配置文件</translation>
    </message>
    <message>
        <source>Open Log Directory</source>
        <translation>打开日志目录</translation>
    </message>
    <message>
        <source>3D Display</source>
        <translation>三维显示</translation>
    </message>
    <message>
        <source>Curve View</source>
        <translation>曲线显示</translation>
    </message>
    <message>
        <source>Data Recording</source>
        <translation>数据记录</translation>
    </message>
    <message>
        <source>Configure Module (Serial)</source>
        <translation>配置模块（串口）</translation>
    </message>
    <message>
        <source>Modbus Control Panel</source>
        <translation>Modbus 控制面板</translation>
    </message>
    <message>
        <source>Satellite Map</source>
        <translation>卫星地图</translation>
    </message>
    <message>
        <source>GNSS Signals</source>
        <translation>GNSS 信号</translation>
    </message>
    <message>
        <source>Connect RTK (NTRIP)</source>
        <translation>连接 RTK (NTRIP)</translation>
    </message>
    <message>
        <source>CAN-CANopen Protocol Config</source>
        <translation>CAN-CANopen 协议配置</translation>
    </message>
    <message>
        <source>CAN-J1939 Protocol Config</source>
        <translation>CAN-J1939 协议配置</translation>
    </message>
    <message>
        <source>Open Log File</source>
        <translation>打开日志文件</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>常见问题</translation>
    </message>
    <message>
        <source>Technical Support QQ Group 682305912</source>
        <translation>技术支持 QQ 群 682305912</translation>
    </message>
    <message>
        <source>Latest Software Examples Download</source>
        <translation>最新软件与例程下载</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Font...</source>
        <translation>字体...</translation>
    </message>
    <message>
        <source>CAN Firmware Update</source>
        <translation>CAN 固件升级</translation>
    </message>
    <message>
        <source>Magnetic Calibration</source>
        <translation>磁校准</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Documentation and Tutorials</source>
        <translation>文档与教程</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Connect Device</source>
        <translation>连接设备</translation>
    </message>
    <message>
        <source>Open Replay (.mcap)...</source>
        <translation>打开回放 (.mcap)...</translation>
    </message>
    <message>
        <source>IMU/AHRS</source>
        <translation>IMU/AHRS</translation>
    </message>
    <message>
        <source>INS</source>
        <translation>组合导航</translation>
    </message>
    <message>
        <source>Inclinometer</source>
        <translation>倾角仪</translation>
    </message>
    <message>
        <source>Connection Error</source>
        <translation>连接错误</translation>
    </message>
    <message>
        <source>Connection Active</source>
        <translation>连接已建立</translation>
    </message>
    <message>
        <source>An active connection already exists. Disconnect and reconnect?</source>
        <translation>已存在活动连接。是否断开并重新连接？</translation>
    </message>
    <message>
        <source>Device rebooting, reconnecting at %1...</source>
        <translation>设备正在重启，将以 %1 重新连接...</translation>
    </message>
    <message>
        <source>Reconnect failed</source>
        <translation>重新连接失败</translation>
    </message>
    <message>
        <source>Failed to reconnect at %1. Check the device baud rate and reconnect manually.</source>
        <translation>以 %1 重新连接失败。请检查设备波特率后手动重新连接。</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>需要重启后生效</translation>
    </message>
    <message>
        <source>Application Font</source>
        <translation>应用字体</translation>
    </message>
    <message>
        <source>Update Ready</source>
        <translation>更新已就绪</translation>
    </message>
    <message>
        <source>Version %1 is ready.

All running Quorsel instances will be closed before the update is applied.

Install and restart now?</source>
        <translation>版本 %1 已就绪。

应用更新前将关闭所有正在运行的 Quorsel。

是否立即安装并重启？</translation>
    </message>
    <message>
        <source>Check for Updates [beta]</source>
        <translation>检查更新 [测试版]</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>正在检查...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Version %1 available.</source>
        <translation>有可用的新版本 %1。</translation>
    </message>
    <message>
        <source>Download &amp;&amp; Update</source>
        <translation>下载并更新</translation>
    </message>
    <message>
        <source>Downloading... %1%</source>
        <translation>正在下载... %1%</translation>
    </message>
    <message>
        <source>Version %1 ready.</source>
        <translation>版本 %1 已就绪。</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>立即安装</translation>
    </message>
    <message>
        <source>Already up to date (%1).</source>
        <translation>已是最新版本 (%1)。</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>正在下载...</translation>
    </message>
    <message>
        <source>An active session already exists. Disconnect and open replay?</source>
        <translation>已存在活动会话。是否断开并打开回放？</translation>
    </message>
    <message>
        <source>Open Replay</source>
        <translation>打开回放</translation>
    </message>
    <message>
        <source>MCAP Files (*.mcap);;All Files (*)</source>
        <translation>MCAP 文件 (*.mcap);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Download in Progress</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>A software update is downloading.

Cancel the download and exit?</source>
        <translation>软件更新正在下载。

是否取消下载并退出？</translation>
    </message>
</context>
</TS>
