[Produit]
Nom=Quenda
Install=Quenda Démonstration 1.0a
Editeur=Morvane Informatique
