#pragma once

#include <QImage>
#include <QWidget>

class CColorLabel;
class QLabel;

// The page shown while no laser is connected: the product logo and the prompt to choose a port.
class CLogoPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ControlId = 65535;

    explicit CLogoPage(QWidget* parent = nullptr);

    QImage logo;
    QLabel* picture;
    CColorLabel* prompt;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
};
